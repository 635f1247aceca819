// korcom.ini, the driver's settings file: its name, its one section and its
// keys. korapp writes it in a fixed layout (its key table, kKorcomIniKeys in
// configurator/core/korcomini.h, orders the keys and says how each is held)
// and korsetup writes a fresh one;
// korcom reads it from its own folder, zq_transfer from the folder above its
// device folder. Readers ignore the letter case of a key; writers spell each
// key as here.
#pragma once

#include <string>
#include <string_view>

namespace korvell::shared::korcomini {

inline constexpr const char* kFileName = "korcom.ini";
inline constexpr const char* kSection = "initial";

struct Key {
  const char* name;
  const char* usual;                // what a file gets that holds no value of its own
  bool blanksAroundEquals = false;  // written "key = value"
};

inline constexpr Key serverport{"serverport", "47000"};
inline constexpr Key maxtimeout{"maxtimeout", "30"};
inline constexpr Key outputdst{"outputdst", "plst"};
inline constexpr Key essEnable{"essEnable", "1"};
inline constexpr Key hasgui{"hasgui", "0"};
inline constexpr Key visvinduer{"visvinduer", "0"};
inline constexpr Key debugmode{"debugmode", "0"};
inline constexpr Key allergtxt{"allergtxt", ""};
inline constexpr Key naeringstegnfett{"naeringstegnfett", ""};
inline constexpr Key naeringstegnkarbo{"naeringstegnkarbo", ""};
inline constexpr Key naeringstegnenergi{"naeringstegnenergi", ""};
inline constexpr Key naeringstegnprotein{"naeringstegnprotein", ""};
inline constexpr Key naeringstegnEnergyInKCal{"naeringstegnEnergyInKCal", "kcal"};
inline constexpr Key naeringstegnEnergyInKJoule{"naeringstegnEnergyInKJoule", "kJ"};
inline constexpr Key naeringstegnSugar{"naeringstegnSugar", "g"};
inline constexpr Key naeringstegnSaturatedFattyAcid{"naeringstegnSaturatedFattyAcid", "g"};
inline constexpr Key naeringstegnFibres{"naeringstegnFibres", "g"};
inline constexpr Key naeringstegnNatrium{"naeringstegnNatrium", "g"};
inline constexpr Key outputtype{"outputtype", "txt"};
inline constexpr Key pvTextFelt1{"pvTextFelt1", "100"};
inline constexpr Key pvCodeStrukturFelt1{"pvCodeStrukturFelt1", "20"};
inline constexpr Key pvCodeSubstring1{"pvCodeSubstring1", "8085"};
inline constexpr Key pvCountry{"pvCountry", "21"};
inline constexpr Key nesteetiketttxt{"nesteetiketttxt", "Forts. neste etikett"};
inline constexpr Key AktiverLogging{"AktiverLogging", "0", true};
inline constexpr Key AktiverDBkomp{"AktiverDBkomp", "0", true};
inline constexpr Key AktiverPause{"AktiverPause", "0", true};

// A key's line as the writers write it, without its line end.
inline std::string line(const Key& key, std::string_view value) {
  std::string l = key.name;
  l += key.blanksAroundEquals ? " = " : "=";
  l += value;
  return l;
}

}  // namespace korvell::shared::korcomini
