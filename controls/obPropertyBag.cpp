#include "obPropertyBag.h"

#include <algorithm>

namespace korvell {

PropertyBag::Entries::const_iterator PropertyBag::find(const QString& key) const {
  return std::find_if(entries_.begin(), entries_.end(),
                      [&](const auto& e) { return e.first.compare(key, Qt::CaseInsensitive) == 0; });
}

QVariant PropertyBag::ReadProperty(const QString& key, const QVariant& defaultValue) const {
  const auto it = find(key);
  return it == entries_.end() ? defaultValue : it->second;
}

void PropertyBag::WriteProperty(const QString& key, const QVariant& value, const QVariant& defaultValue) {
  const auto it = find(key);
  const auto pos = entries_.begin() + (it - entries_.cbegin());
  if (defaultValue.isValid() && value == defaultValue) {
    if (it != entries_.end()) entries_.erase(pos);
    return;
  }
  if (it != entries_.end()) {
    pos->second = value;
  } else {
    entries_.emplace_back(key, value);
  }
}

QStringList PropertyBag::keys() const {
  QStringList out;
  for (const auto& e : entries_) out << e.first;
  return out;
}

}  // namespace korvell
