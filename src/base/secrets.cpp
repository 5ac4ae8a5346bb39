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

ProcessValue<std::deque<std::string>> remembered_secrets("secrets kept out of log lines");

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

// NAME=VALUE of a form, a query or a connection string; position is that of "=".
std::optional<Span> FieldSecret(std::string_view text, std::size_t position) {
  constexpr std::string_view field_ends = "& \t\r\n\"'<>;\\";
  constexpr std::array<std::string_view, 6> names{"client_secret", "password",         "refresh_token",
                                                  "access_token",  "client_assertion", "sig"};
  const std::string_view before = text.substr(0, position);
  for (const std::string_view name : names) {
    const bool whole_word = before.size() <= name.size() || !IsLetter(before[before.size() - name.size() - 1]);
    if (EndsWithIgnoringCase(before, name) && (name != "sig" || whole_word)) {
      return Span{position + 1, EndOfValue(text, position + 1, field_ends)};
    }
  }
  if (EndsWithIgnoringCase(before, "AccountKey")) {
    return Span{position + 1, EndOfValue(text, position + 1, "; \t\r\n\"'")};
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
  if (text.substr(position, 3) != "://") {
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

void FindRememberedSecrets(std::string_view text, bool cut, std::vector<Span>& found) {
  for (const std::string& secret : *remembered_secrets) {
    for (std::size_t at = text.find(secret); at != std::string_view::npos; at = text.find(secret, at + secret.size())) {
      found.push_back({at, at + secret.size()});
    }
    for (std::size_t kept = cut ? std::min(secret.size() - 1, text.size()) : 0; kept > 0; --kept) {
      if (text.substr(text.size() - kept) == std::string_view(secret).substr(0, kept)) {
        found.push_back({text.size() - kept, text.size()});
        break;
      }
    }
  }
}

void Remember(const std::string& secret) {
  auto& secrets = *remembered_secrets;
  if (secret.size() < kShortestRemembered || std::find(secrets.begin(), secrets.end(), secret) != secrets.end()) {
    return;
  }
  if (secrets.size() == kMostRemembered) {
    secrets.pop_front();
  }
  secrets.push_back(secret);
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
