// The store of a control's properties as the host keeps it with the form: named
// values in the order they were written, keys matched without regard to case.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariant>
#include <utility>
#include <vector>

namespace korvell {

class PropertyBag {
 public:
  // The stored value of `key`, or `defaultValue` when the bag has none.
  QVariant ReadProperty(const QString& key, const QVariant& defaultValue = QVariant()) const;
  // Stores `value` under `key` unless it equals `defaultValue` (then any value
  // stored before is dropped, so that reading gives the default again). An
  // invalid default stores the value always.
  void WriteProperty(const QString& key, const QVariant& value, const QVariant& defaultValue = QVariant());

  bool contains(const QString& key) const { return find(key) != entries_.end(); }
  // The keys as written, in writing order.
  QStringList keys() const;
  void clear() { entries_.clear(); }

 private:
  using Entries = std::vector<std::pair<QString, QVariant>>;
  Entries::const_iterator find(const QString& key) const;
  Entries entries_;
};

}  // namespace korvell
