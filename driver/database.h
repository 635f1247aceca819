// The driver's database procedures: settings and devices, label layouts, the
// article store with its send marks, the articles to send, and the clean-up
// and compaction after a transfer.
//
// Each procedure opens the driver's connection, does its work and closes it
// again; failures go into the pending error and the log, as the driver's
// procedures run on past a failed step.
#pragma once

#include <set>
#include <string>
#include <string_view>

#include "state.h"

namespace korcom {

// Open the driver's connection on KorCom.mdb or globinst.mdb.
bool aapneDB_ADO(KorComState& s);
bool aapneGlobinstDB_ADO(KorComState& s);
// Closes the driver's connection and clears the pending error.
void closeDatabase(KorComState& s);

// Settings and devices. The settings row: false when it could not be read
// (the database could not be opened or queried, or holds no row), with the
// database's reason logged and left pending for the caller; a run must not
// go on with the start values.
bool lesGlobaleInstillinger_ADO(KorComState& s);
// Clears EnhetNy; with keepDue sets ESSdisable in the same write, so that
// the send of every article lasts until a run in which every transfer
// succeeded. False when nothing was written.
bool nyEnhetDeaktiver_ADO(KorComState& s, bool keepDue = false);
// The device rows: false when the table could not be read, the reason left
// pending; true with a device count of 0 when it holds no row.
bool lesEnheter_ADO(KorComState& s);
void Enhet_AddIdentAuth_ADO(KorComState& s, std::string_view enhetsIP);
// False when the flag could not be stored.
bool switchESS_ADO(KorComState& s, bool flag);

// Label layouts: false when the table could not be read (the database could
// not be opened or queried), with the database's reason logged and left
// pending for the caller; a run must not go on without them. A table that
// reads with another number of rows than 16 is read as it is, with a warning.
bool lesTrykkbilder_ADO(KorComState& s);

// Article store: every article of the article array in one transaction; on a
// failure nothing is stored. Returns whether the delivery was stored.
bool lagreProduktdata_ADO(KorComState& s);
// The change test: true when a stored row (its values in column order)
// differs from article i in a compared column. Null stored values give no
// verdict.
bool produktEndret_ADO(const KorComState& s, int i, const std::vector<korvell::db::Value>& stored);

// Articles to send: the marked rows into the export array. True when any
// row is marked. False with the pending error set when the rows could not be
// read; false with none pending when no row is marked. With `everyArticle`
// every row the table holds goes, marked or not, and after them a deletion
// of each kept key of a deleted article (exportKeysFrom) whose number no row
// holds: a device switched on again may still hold those articles.
bool hentProdukter_ADO(KorComState& s, bool everyArticle = false);

// The settings every article's lines carry, by name, as the last complete
// send of every article was made with them. Empty when none are stored (an
// installation from before the record, or a send of every article asked
// for); nothing when they could not be read (the failure logged).
std::optional<SentSettings> readSentSettings(KorComState& s);
// Replaces the stored settings with `values` (sorted by name). False when
// they could not be stored.
bool storeSentSettings(KorComState& s, const SentSettings& values);
// Forgets the stored settings: the next run with transfers sends every
// article, until one in which every transfer succeeded. False, the
// database's reason logged and still pending, when the record could not be
// changed.
bool forgetSentSettings(KorComState& s);

// The send mark of an article a scale's converter refused: due as a mark of
// 1 is, but kept where an unchanged delivery clears a mark, until a run
// brings the article to every scale.
inline constexpr int kKeptMark = 2;

// Clean-up and compaction. Every send mark is cleared but those of the PLUs
// in `keep`, which become kKeptMark; every article marked deleted goes, its
// key kept for each device of this run that was switched off, until that
// device has had a send of every article.
void nullstillTransferStatus_ADO(KorComState& s, const std::set<std::string>& keep = {});
void ProdukterVedlikehold_ADO(KorComState& s);
bool artStatus_Delete(KorComState& s);
// After a send of every article in which every transfer succeeded: the kept
// keys are let go for each device that was active in this run, and for
// devices that no longer exist. False when the keys could not be changed.
bool forgetDeliveredDeletions(KorComState& s);
void CompactDB(KorComState& s);

}  // namespace korcom
