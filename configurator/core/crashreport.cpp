#include "crashreport.h"

#include <QLocale>
#include <csignal>

namespace korvell::korapp {

namespace {

struct ExceptionKind {
  std::uint32_t code;
  const char* tekst;
  const char* navn;
};

constexpr ExceptionKind kExceptionKinds[] = {
    {0x80000001, "Guard Page Violation", "EXCEPTION_GUARD_PAGE_VIOLATION"},
    {0x80000002, "Data Type Misalignment", "EXCEPTION_DATATYPE_MISALIGNMENT"},
    {0x80000003, "Breakpoint", "EXCEPTION_BREAKPOINT"},
    {0x80000004, "Single Step", "EXCEPTION_SINGLE_STEP"},
    {0xC0000005, "Access Violation", "EXCEPTION_ACCESS_VIOLATION"},
    {0xC0000006, "In Page Error", "EXCEPTION_IN_PAGE_ERROR"},
    {0xC0000008, "Invalid Handle", "EXCEPTION_INVALID_HANDLE"},
    {0xC000001D, "Illegal Instruction", "EXCEPTION_ILLEGAL_INSTRUCTION"},
    {0xC0000025, "Non Continuable Exception", "EXCEPTION_NONCONTINUABLE_EXCEPTION"},
    {0xC0000026, "Invalid Disposition", "EXCEPTION_INVALID_DISPOSITION"},
    {0xC000008C, "Array Bounds Exceeded", "EXCEPTION_ARRAY_BOUNDS_EXCEEDED"},
    {0xC000008D, "Float Denormal Operand", "EXCEPTION_FLT_DENORMAL_OPERAND"},
    {0xC000008E, "Divide By Zero", "EXCEPTION_FLT_DIVIDE_BY_ZERO"},
    {0xC000008F, "Floating Point Inexact Result", "EXCEPTION_FLT_INEXACT_RESULT"},
    {0xC0000090, "Invalid Operation", "EXCEPTION_FLT_INVALID_OPERATION"},
    {0xC0000091, "Float Overflow", "EXCEPTION_FLT_OVERFLOW"},
    {0xC0000092, "Float Stack Check", "EXCEPTION_FLT_STACK_CHECK"},
    {0xC0000093, "Float Underflow", "EXCEPTION_FLT_UNDERFLOW"},
    {0xC0000094, "Integer Divide By Zero", "EXCEPTION_INT_DIVIDE_BY_ZERO"},
    {0xC0000095, "Integer Overflow", "EXCEPTION_INT_OVERFLOW"},
    {0xC0000096, "Privileged Instruction", "EXCEPTION_PRIVILEGED_INSTRUCTION"},
    {0xC00000FD, "Stack Overflow", "EXCEPTION_STACK_OVERFLOW"},
    {0xC000013A, "Control-C Exit", "EXCEPTION_CONTROL_C_EXIT"},
};

const ExceptionKind* findKind(std::uint32_t code) {
  for (const ExceptionKind& u : kExceptionKinds) {
    if (u.code == code) return &u;
  }
  return nullptr;
}

// A fault this close below or above the stack pointer is the stack running
// into its guard page.
constexpr std::uintptr_t kStackNear = 64 * 1024;

}  // namespace

std::uint32_t exceptionCode(int signo, int siCode, std::uintptr_t faultAddress,
                            std::uintptr_t stackPointer) noexcept {
  switch (signo) {
    case SIGSEGV: {
      const std::uintptr_t distance =
          faultAddress > stackPointer ? faultAddress - stackPointer : stackPointer - faultAddress;
      if (siCode == SEGV_MAPERR && faultAddress != 0 && stackPointer != 0 && distance < kStackNear)
        return 0xC00000FD;
      return kAccessViolation;
    }
    case SIGFPE:
      switch (siCode) {
        case FPE_INTDIV:
          return 0xC0000094;
        case FPE_INTOVF:
          return 0xC0000095;
        case FPE_FLTDIV:
          return 0xC000008E;
        case FPE_FLTOVF:
          return 0xC0000091;
        case FPE_FLTUND:
          return 0xC0000093;
        case FPE_FLTRES:
          return 0xC000008F;
        case FPE_FLTINV:
          return 0xC0000090;
        case FPE_FLTSUB:
          return 0xC000008C;
        default:
          return 0xC0000090;
      }
    case SIGILL:
      return siCode == ILL_PRVOPC || siCode == ILL_PRVREG ? 0xC0000096 : 0xC000001D;
    case SIGBUS:
      return siCode == BUS_ADRALN ? 0x80000002 : 0xC0000006;
    case SIGTRAP:
      return siCode == TRAP_TRACE ? 0x80000004 : 0x80000003;
    case SIGINT:
      return 0xC000013A;
    default:
      return 0;
  }
}

QString unntakTekst(std::uint32_t code) {
  const ExceptionKind* u = findKind(code);
  return u ? QString::fromLatin1(u->tekst) : QStringLiteral("Ukjent Unntaksfeil");
}

QString unntakNavn(std::uint32_t code) {
  const ExceptionKind* u = findKind(code);
  return u ? QString::fromLatin1(u->navn) : QStringLiteral("Unknown");
}

QString exceptionReport(std::uint32_t code, std::int64_t address, const QDateTime& now) {
  const QLocale locale = QLocale::system();
  return QStringLiteral("Beskrivelse: ") + unntakTekst(code) + QStringLiteral("\r\nUnntak_Type: ") +
         unntakNavn(code) + QStringLiteral("\r\nUnntak_Addresse: ") + QString::number(address) +
         QStringLiteral("\r\nTid/Dato: ") + now.time().toString(QStringLiteral("HH:mm:ss")) +
         QStringLiteral(" [") + locale.toString(now.date(), QLocale::ShortFormat) + QStringLiteral("]");
}

QString codeHex(std::uint32_t code) {
  return QStringLiteral("%1").arg(code, 8, 16, QLatin1Char('0')).toUpper();
}

bool readCodeHex(const QString& text, std::uint32_t& code) {
  if (text.isEmpty() || text.size() > 8) return false;
  bool ok = false;
  const uint v = text.toUInt(&ok, 16);
  if (ok) code = v;
  return ok;
}

}  // namespace korvell::korapp
