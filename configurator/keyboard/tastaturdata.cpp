#include "tastaturdata.h"

#include <optional>

#include "codepage.h"

namespace korvell::korapp {

std::optional<bool> readFlag(const QString& text) {
  const QString t = text.trimmed();
  if (t.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0) return true;
  if (t.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0) return false;
  bool ok = false;
  const double v = t.toDouble(&ok);
  if (!ok) return std::nullopt;
  return v != 0;
}

int pluKeyCount(const QString& opprinnelse, const QString& opprinnelseFisk) {
  if (readFlag(opprinnelseFisk).value_or(true)) return 47;
  return readFlag(opprinnelse).value_or(true) ? 49 : 50;
}

KeyLines delTekst10(const QString& text) {
  return {text.mid(0, 10), text.mid(10, 10), text.mid(20, 10)};
}

KeyLines delTekstLinjer(QString& text) {
  text.replace(QLatin1String("\r\n"), QLatin1String("#"));
  KeyLines l;
  const qsizetype a = text.indexOf(QLatin1Char('#'));
  if (a < 0) {
    l.linje1 = text;
    return l;
  }
  l.linje1 = text.left(a);
  const qsizetype b = text.indexOf(QLatin1Char('#'), a + 1);
  if (b < 0) {
    l.linje2 = text.mid(a + 1);
    return l;
  }
  l.linje2 = text.mid(a + 1, b - a - 1);
  l.linje3 = text.mid(b + 1);
  return l;
}

QString keyTextFromName(const QString& navn) {
  const KeyLines l = delTekst10(navn);
  return l.linje1 + QLatin1String("\r\n") + l.linje2 + QLatin1String("\r\n") + l.linje3;
}

QByteArray fucoTstText(std::span<const SheetKey> pluTaster) {
  std::string out;
  for (std::size_t k = 0; k < pluTaster.size(); ++k) {
    out += std::to_string(k) + ';' + codepage::utf8ToCp1252(pluTaster[k].plu.toStdString()) + "\r\n";
  }
  return QByteArray::fromStdString(out);
}

}  // namespace korvell::korapp
