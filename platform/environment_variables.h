#pragma once
// Environment variables as a value: the environment a process was started
// with, or one a test makes up, handed to whatever reads the session from it
// and to the programs started for it. The list form (NAME=VALUE entries, as
// a process's environment block holds them) is read in one place, here.

#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

using Environment = std::map<std::string, std::string, std::less<>>;

// `entries` (NAME=VALUE, as the environment block of a process holds them)
// as a map. The first '=' ends the name; an entry without one, or with an
// empty name, is no variable; where a name comes twice the first counts, as
// for getenv.
Environment ParseEnvironment(std::span<const std::string> entries);

// The map as NAME=VALUE entries, for a program's environment block.
std::vector<std::string> EnvironmentEntries(const Environment& env);

// This process's environment.
Environment CurrentEnvironment();

// The value of `name` in `env`; empty when it is not set.
std::string EnvValue(const Environment& env, std::string_view name);

}  // namespace platform
