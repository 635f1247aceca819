#include "tastatursend.h"

#include <QFile>
#include <QSaveFile>

namespace korvell::korapp {

std::optional<QString> tabellNummer(const QString& enhetIdent) {
  bool ok = false;
  const int n = enhetIdent.trimmed().toInt(&ok);
  if (!ok || n < 1 || n > 32) return std::nullopt;
  return QStringLiteral("%1").arg(n, 2, 10, QLatin1Char('0'));
}

bool skrivFucoTst(const QString& folder, std::span<const Tast> pluTaster, QString* why) {
  // Written aside and renamed, so the converter never reads half a table.
  QSaveFile f(folder + QLatin1Char('/') + kFucoTst);
  if (!f.open(QIODevice::WriteOnly)) {
    if (why) *why = f.errorString();
    return false;
  }
  f.write(fucoTstTekst(pluTaster));
  if (!f.commit()) {
    if (why) *why = f.errorString();
    return false;
  }
  return true;
}

QStringList fucoTabellLinje(const QString& folder, const QString& nn) {
  return {folder + QStringLiteral("/zqascii"), QStringLiteral("/si"),           QStringLiteral("/t"),
          QStringLiteral("/i") + kFucoTst,     QStringLiteral("/oFUCO.W") + nn, QStringLiteral("FUCO.if")};
}

QStringList fucoSendLinje(const QString& nn) {
  return {QStringLiteral("qdcwin"), QStringLiteral("devtcp"), QStringLiteral("S"),
          QStringLiteral("FUCO"),   QStringLiteral("1"),      QStringLiteral("FUCO.W") + nn};
}

}  // namespace korvell::korapp
