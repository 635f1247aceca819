// What the crash dialog says about a fatal signal: the exception code of the
// signal (the codes and texts the program has always reported), and the four
// report lines.
#pragma once

#include <QDateTime>
#include <QString>
#include <cstdint>

namespace korvell::korapp {

inline constexpr std::uint32_t kAccessViolation = 0xC0000005;

// The exception code of a signal, from its number, its si_code, the address
// it names and the stack pointer at the fault. Safe inside a signal handler.
std::uint32_t exceptionCode(int signo, int siCode, std::uintptr_t faultAddress,
                            std::uintptr_t stackPointer) noexcept;

// Description and platform name of a code; "Ukjent Unntaksfeil" and
// "Unknown" for a code not in the table.
QString unntakTekst(std::uint32_t code);
QString unntakNavn(std::uint32_t code);

// The report: "Beskrivelse: ", "Unntak_Type: ", "Unntak_Addresse: " (the
// address of the failing instruction as a signed decimal number, 64 bits
// wide here) and "Tid/Dato: " time " [" date "]", joined by CR LF with none
// at the end.
QString exceptionReport(std::uint32_t code, std::int64_t address, const QDateTime& now);

// The code as eight upper-case hex digits ("C0000005"); false for a text
// that is not one.
QString codeHex(std::uint32_t code);
bool readCodeHex(const QString& text, std::uint32_t& code);

}  // namespace korvell::korapp
