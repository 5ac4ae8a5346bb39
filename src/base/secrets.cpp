#include "src/base/secrets.h"

#include <strings.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <deque>
#include <vector>

#include "src/base/process_state.h"
#include "src/base/url_text.h"

namespace azurestackpi {
namespace {

constexpr std::size_t kShortestRemembered = 4;
constexpr std::size_t kMostRemembered = 16;

// Searched for in every line, so by its byte that lines hold least often.
struct Remembered {
  std::string text;
  std::size_t probe;  // where that byte stands
};

ProcessValue<std::deque<Remembered>> remembered_secrets("secrets kept out of log lines");

int Commonness(char byte) {
  const auto value = static_cast<unsigned char>(byte);
  if (std::islower(value) != 0 || byte == ' ' || byte == '/' || byte == '.' || byte == ':') {
    return 2;
  }
  return std::isdigit(value) != 0 || byte == '-' || byte == '_' ? 1 : 0;
}

std::size_t RarestByte(const std::string& text) {
  const auto rarest = std::min_element(text.begin(), text.end(),
                                       [](char left, char right) { return Commonness(left) < Commonness(right); });
  return static_cast<std::size_t>(rarest - text.begin());
}

// The next place of the secret in text from position on.
std::size_t FindRemembered(std::string_view text, const Remembered& secret, std::size_t position) {
  const char byte = secret.text[secret.probe];
  for (std::size_t at = position + secret.probe; at < text.size(); ++at) {
    at = text.find(byte, at);
    if (at == std::string_view::npos) {
      break;
    }
    if (text.compare(at - secret.probe, secret.text.size(), secret.text) == 0) {
      return at - secret.probe;
    }
  }
  return std::string_view::npos;
}

struct Span {
  std::size_t begin;
  std::size_t end;
};

bool EndsWithIgnoringCase(std::string_view text, std::string_view ending) {
  return text.size() >= ending.size() &&
         strncasecmp(text.data() + text.size() - ending.size(), ending.data(), ending.size()) == 0;
}

bool IsLetter(char byte) { return std::isalpha(static_cast<unsigned char>(byte)) != 0; }

std::size_t EndOfValue(std::string_view text, std::size_t begin, std::string_view ends) {
  return std::min(text.find_first_of(ends, begin), text.size());
}

struct FieldName {
  std::string_view name;
  std::string_view ends;  // bytes that a value ends before
  bool whole_word;        // a letter in front makes it another name
};

constexpr std::string_view kFieldEnds = "& \t\r\n\"'<>;\\";
constexpr std::array<FieldName, 7> kFieldNames{{{"client_secret", kFieldEnds, false},
                                                {"password", kFieldEnds, false},
                                                {"refresh_token", kFieldEnds, false},
                                                {"access_token", kFieldEnds, false},
                                                {"client_assertion", kFieldEnds, false},
                                                {"sig", kFieldEnds, true},
                                                {"AccountKey", "; \t\r\n\"'", false}}};

// NAME=VALUE of a form, a query or a connection string; position is that of "=".
std::optional<Span> FieldSecret(std::string_view text, std::size_t position) {
  const std::string_view before = text.substr(0, position);
  const char last = before.empty() ? '\0' : static_cast<char>(before.back() | 0x20);
  for (const FieldName& field : kFieldNames) {
    if (field.name.back() != last || !EndsWithIgnoringCase(before, field.name)) {
      continue;
    }
    const std::size_t begin = before.size() - field.name.size();
    if (!field.whole_word || begin == 0 || !IsLetter(before[begin - 1])) {
      return Span{position + 1, EndOfValue(text, position + 1, field.ends)};
    }
  }
  return std::nullopt;
}

std::size_t SkipBlanks(std::string_view text, std::size_t position) {
  return std::min(text.find_first_not_of(" \t\r\n", position), text.size());
}

// The value of a JSON member, position being that of ":"; the whole string between its quotes.
std::optional<Span> JsonString(std::string_view text, std::size_t position) {
  std::size_t begin = SkipBlanks(text, position + 1);
  if (begin >= text.size() || text[begin] != '"') {
    return std::nullopt;
  }
  ++begin;
  std::size_t end = begin;
  while (end < text.size() && text[end] != '"') {
    end += text[end] == '\\' ? 2U : 1U;
  }
  return Span{begin, std::min(end, text.size())};
}

// "NAME": "VALUE"; position is that of ":". in_key_list: the text is a list of storage keys, whose members are "value".
std::optional<Span> MemberSecret(std::string_view text, std::size_t position, bool in_key_list) {
  constexpr std::array<std::string_view, 7> names{"access_token\"", "refresh_token\"", "id_token\"",  "client_secret\"",
                                                  "password\"",     "accountkey\"",    "primarykey\""};
  const std::size_t last = text.substr(0, position).find_last_not_of(" \t\r\n");
  if (last == std::string_view::npos || text[last] != '"') {
    return std::nullopt;
  }
  const std::string_view before = text.substr(0, last + 1);
  const bool secret = std::any_of(names.begin(), names.end(),
                                  [&](std::string_view name) { return EndsWithIgnoringCase(before, name); }) ||
                      (in_key_list && EndsWithIgnoringCase(before, "\"value\""));
  return secret ? JsonString(text, position) : std::nullopt;
}

// "Authorization: ..." and "Proxy-Authorization: ..." to the end of their line; position is that of ":".
std::optional<Span> HeaderSecret(std::string_view text, std::size_t position) {
  if (!EndsWithIgnoringCase(text.substr(0, position), "authorization")) {
    return std::nullopt;
  }
  const std::size_t begin = std::min(text.find_first_not_of(' ', position + 1), text.size());
  return Span{begin, EndOfValue(text, begin, "\r\n")};
}

// scheme://user:password@host; position is that of the first ":".
std::optional<Span> AddressSecret(std::string_view text, std::size_t position) {
  if (text.substr(position, 3) != "://" || text.find('@', position) == std::string_view::npos) {
    return std::nullopt;
  }
  const std::size_t authority_begin = position + 3;
  const std::string_view authority =
      text.substr(authority_begin, EndOfValue(text, authority_begin, "/? \t\r\n\"'") - authority_begin);
  const std::size_t at = authority.rfind('@');
  const std::size_t colon = authority.find(':');
  if (at == std::string_view::npos || colon == std::string_view::npos || colon > at) {
    return std::nullopt;
  }
  return Span{authority_begin + colon + 1, authority_begin + at};
}

bool ContainsIgnoringCase(std::string_view text, std::string_view word) {
  return std::search(text.begin(), text.end(), word.begin(), word.end(), [](char left, char right) {
           return std::tolower(static_cast<unsigned char>(left)) == std::tolower(static_cast<unsigned char>(right));
         }) != text.end();
}

// Secrets that their surroundings give away. Every mark ends in "=" or ":", so one pass looks at those bytes only.
void FindMarkedSecrets(std::string_view text, std::vector<Span>& found) {
  std::optional<bool> key_list;
  for (std::size_t i = 0; i < text.size(); ++i) {
    std::optional<Span> secret;
    if (text[i] == '=') {
      secret = FieldSecret(text, i);
    } else if (text[i] == ':') {
      if (!key_list) {
        key_list = text.find('{') != std::string_view::npos &&
                   (ContainsIgnoringCase(text, "\"keyname\"") || ContainsIgnoringCase(text, "\"keys\""));
      }
      secret = MemberSecret(text, i, *key_list);
      secret = secret ? secret : HeaderSecret(text, i);
      secret = secret ? secret : AddressSecret(text, i);
    }
    if (secret && secret->begin < secret->end) {
      found.push_back(*secret);
      i = secret->end - 1;
    }
  }
}

// The longest beginning of the secret that the text ends with; 0 for none.
std::size_t CutBeginning(std::string_view text, std::string_view secret) {
  for (std::size_t kept = std::min(secret.size() - 1, text.size()); kept > 0; --kept) {
    if (text.substr(text.size() - kept) == secret.substr(0, kept)) {
      return kept;
    }
  }
  return 0;
}

void FindRememberedSecrets(std::string_view text, bool cut, std::vector<Span>& found) {
  for (const Remembered& secret : *remembered_secrets) {
    const std::size_t length = secret.text.size();
    for (std::size_t at = 0; (at = FindRemembered(text, secret, at)) != std::string_view::npos; at += length) {
      found.push_back({at, at + length});
    }
    if (const std::size_t kept = cut ? CutBeginning(text, secret.text) : 0; kept != 0) {
      found.push_back({text.size() - kept, text.size()});
    }
  }
}

void Remember(const std::string& secret) {
  auto& secrets = *remembered_secrets;
  const auto known = [&](const Remembered& other) { return other.text == secret; };
  if (secret.size() < kShortestRemembered || std::any_of(secrets.begin(), secrets.end(), known)) {
    return;
  }
  if (secrets.size() == kMostRemembered) {
    secrets.pop_front();
  }
  secrets.push_back({secret, RarestByte(secret)});
}

}  // namespace

void RememberSecret(const std::string& secret) {
  Remember(secret);
  Remember(EncodeFormValue(secret));
}

std::optional<std::string> MaskSecrets(std::string_view text, bool cut) {
  std::vector<Span> found;
  FindMarkedSecrets(text, found);
  FindRememberedSecrets(text, cut, found);
  if (found.empty()) {
    return std::nullopt;
  }
  std::sort(found.begin(), found.end(), [](const Span& left, const Span& right) { return left.begin < right.begin; });
  std::string masked;
  std::size_t copied = 0;
  for (const Span& secret : found) {
    if (secret.begin >= copied) {
      masked.append(text.substr(copied, secret.begin - copied)).append(kSecretMask);
    }
    copied = std::max(copied, secret.end);
  }
  return masked.append(text.substr(std::min(copied, text.size())));
}

}  // namespace azurestackpi
