// How the scales' texts are counted and how long a declaration may be: the
// import, the rows of the scales' tables and the generation all hold texts
// to these, so they sit below all three.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace korcom {

// Text length in UTF-16 units (the unit the field limits count) of a UTF-8 text.
std::size_t textLength(std::string_view utf8);

// The declaration length limit of an article by its name: `maxTegn`
// (EnhetMaxTegnEtikett) + 100 for a name of at most 18 characters, + 50 for
// a longer one. The import and the table generation both use it, so the
// long-text layout and field 13 agree.
int declarationLengthLimit(std::int32_t maxTegn, std::string_view name);

}  // namespace korcom
