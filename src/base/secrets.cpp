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

// Searched for in every line, so by its byte that lines hold least often.
struct Remembered {
  std::string text;
  std::size_t probe;  // where that byte stands
};

using Secrets = std::deque<std::vector<Remembered>>;  // each secret in its forms, the oldest first

struct RememberedSecrets {
  Secrets credentials;
  Secrets tokens;
  Secrets storage_keys;
  std::vector<Remembered> forms;  // of all of them side by side, as every line searches them
};

ProcessValue<RememberedSecrets> remembered_secrets("secrets kept out of log lines");

constexpr std::size_t kMostCredentials = 16;
constexpr std::size_t kMostTokens = 2;
constexpr std::size_t kMostStorageKeys = 4;

bool IsEscape(char byte) { return byte == '%' || byte == '\\'; }

int Commonness(char byte) {
  constexpr std::string_view most_common_first = "etaoinsrlc /.:dumpghbfy_-0123456789vwkxjqz";
  if (IsEscape(byte)) {
    return -1;
  }
  const std::size_t rank = most_common_first.find(byte);
  return rank == std::string_view::npos ? 0 : static_cast<int>(most_common_first.size() - rank);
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
constexpr std::string_view kKeyEnds = "; \t\r\n\"'";
constexpr std::array<FieldName, 9> kFieldNames{{{"client_secret", kFieldEnds, false},
                                                {"password", kFieldEnds, false},
                                                {"refresh_token", kFieldEnds, false},
                                                {"access_token", kFieldEnds, false},
                                                {"client_assertion", kFieldEnds, false},
                                                {"sig", kFieldEnds, true},
                                                {"AccountKey", kKeyEnds, false},
                                                {"primaryKey", kKeyEnds, false},
                                                {"secondaryKey", kKeyEnds, false}}};

// Whether text ends with a name that makes a secret of the value behind it; the name's field, null when it does not.
const FieldName* SecretFieldAtEnd(std::string_view text) {
  const char last = text.empty() ? '\0' : static_cast<char>(text.back() | 0x20);
  for (const FieldName& field : kFieldNames) {
    if (static_cast<char>(field.name.back() | 0x20) != last || !EndsWithIgnoringCase(text, field.name)) {
      continue;
    }
    const std::size_t begin = text.size() - field.name.size();
    if (!field.whole_word || begin == 0 || !IsLetter(text[begin - 1])) {
      return &field;
    }
  }
  return nullptr;
}

std::string_view WithoutBlanksAtEnd(std::string_view text) {
  if (!text.empty() && text.back() > ' ') {
    return text;
  }
  return text.substr(0, text.find_last_not_of(" \t\r\n") + 1);
}

std::size_t SkipBlanks(std::string_view text, std::size_t position) {
  return std::min(text.find_first_not_of(" \t\r\n", position), text.size());
}

// NAME=VALUE of a form, a query or a connection string, blanks around the sign allowed; position is that of "=".
std::optional<Span> FieldSecret(std::string_view text, std::size_t position) {
  const FieldName* const field = SecretFieldAtEnd(WithoutBlanksAtEnd(text.substr(0, position)));
  if (field == nullptr) {
    return std::nullopt;
  }
  const std::size_t begin = std::min(text.find_first_not_of(' ', position + 1), text.size());
  return Span{begin, EndOfValue(text, begin, field->ends)};
}

// The same with an encoded sign, as a whole address inside another one has it: sig%3DVALUE; position is that of "%".
std::optional<Span> EncodedFieldSecret(std::string_view text, std::size_t position) {
  if (!EndsWithIgnoringCase(text.substr(0, std::min(position + 3, text.size())), "sig%3d")) {
    return std::nullopt;
  }
  return Span{position + 3, EndOfValue(text, position + 3, kFieldEnds)};
}

// The string behind the ":" of a JSON member, between its quotes, be they escaped as in JSON inside JSON.
std::optional<Span> JsonString(std::string_view text, std::size_t position) {
  std::size_t begin = SkipBlanks(text, position + 1);
  const bool escaped = begin < text.size() && text[begin] == '\\';
  begin += escaped ? 1U : 0U;
  if (begin >= text.size() || text[begin] != '"') {
    return std::nullopt;
  }
  ++begin;
  std::size_t end = begin;
  while (end < text.size() && text[end] != '"' && !(escaped && text[end] == '\\')) {
    end += text[end] == '\\' ? 2U : 1U;
  }
  return Span{begin, std::min(end, text.size())};
}

bool ContainsIgnoringCase(std::string_view text, std::string_view word) {
  return std::search(text.begin(), text.end(), word.begin(), word.end(), [](char left, char right) {
           return std::tolower(static_cast<unsigned char>(left)) == std::tolower(static_cast<unsigned char>(right));
         }) != text.end();
}

// True for the body of a list of storage keys, whose members "value" are secrets.
bool IsKeyList(std::string_view text) {
  return ContainsIgnoringCase(text, "\"keyname\"") || ContainsIgnoringCase(text, "\"keys\"");
}

// "NAME": "VALUE"; position is that of ":".
std::optional<Span> MemberSecret(std::string_view text, std::size_t position) {
  std::string_view name = WithoutBlanksAtEnd(text.substr(0, position));
  if (name.empty() || name.back() != '"') {
    return std::nullopt;
  }
  name.remove_suffix(1);
  if (!name.empty() && name.back() == '\\') {
    name.remove_suffix(1);
  }
  if (SecretFieldAtEnd(name) != nullptr || EndsWithIgnoringCase(name, "id_token") ||
      EndsWithIgnoringCase(name, "authorization")) {
    return JsonString(text, position);
  }
  const bool may_be_key = EndsWithIgnoringCase(name, "\"value") || EndsWithIgnoringCase(name, "\"key1") ||
                          EndsWithIgnoringCase(name, "\"key2");
  const std::optional<Span> value = may_be_key ? JsonString(text, position) : std::nullopt;
  return value && IsKeyList(text) ? value : std::nullopt;
}

// Headers whose value is a secret, to the end of their line; position is that of ":".
std::optional<Span> HeaderSecret(std::string_view text, std::size_t position) {
  const std::string_view name = text.substr(0, position);
  const char last = name.empty() ? '\0' : static_cast<char>(name.back() | 0x20);
  if ((last != 'n' || !EndsWithIgnoringCase(name, "authorization")) &&
      (last != 'e' || !EndsWithIgnoringCase(name, "cookie"))) {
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

std::optional<Span> MarkedSecret(std::string_view text, std::size_t position) {
  switch (text[position]) {
    case '=':
      return FieldSecret(text, position);
    case '%':
      return EncodedFieldSecret(text, position);
    default: {
      std::optional<Span> secret = MemberSecret(text, position);
      secret = secret ? secret : HeaderSecret(text, position);
      return secret ? secret : AddressSecret(text, position);
    }
  }
}

// Secrets that their surroundings give away. Every mark ends in one of three bytes, so one pass looks at those only.
void FindMarkedSecrets(std::string_view text, std::vector<Span>& found) {
  static constexpr auto ends_mark = [] {
    std::array<bool, 256> ends{};
    ends['='] = ends[':'] = ends['%'] = true;
    return ends;
  }();
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (!ends_mark[static_cast<unsigned char>(text[i])]) {
      continue;
    }
    const std::optional<Span> secret = MarkedSecret(text, i);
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

void FindForm(std::string_view text, const Remembered& secret, bool cut, std::vector<Span>& found) {
  const std::size_t length = secret.text.size();
  for (std::size_t at = 0; (at = FindRemembered(text, secret, at)) != std::string_view::npos; at += length) {
    found.push_back({at, at + length});
  }
  if (const std::size_t kept = cut ? CutBeginning(text, secret.text) : 0; kept != 0) {
    found.push_back({text.size() - kept, text.size()});
  }
}

void FindRememberedSecrets(std::string_view text, bool cut, std::vector<Span>& found) {
  // Most lines have no escape in them, and then none of the escaped forms either.
  const bool escapes = cut || text.find('%') != std::string_view::npos || text.find('\\') != std::string_view::npos;
  for (const Remembered& form : remembered_secrets->forms) {
    if (escapes || !IsEscape(form.text[form.probe])) {
      FindForm(text, form, cut, found);
    }
  }
}

std::string EscapeJson(const std::string& text, std::string_view escaped) {
  std::string result;
  for (const char c : text) {
    if (escaped.find(c) != std::string_view::npos) {
      result += '\\';
    }
    result += c;
  }
  return result;
}

// The secret as it is, and as the encodings that stand in messages make it, each once.
std::vector<Remembered> FormsOf(const std::string& secret) {
  std::vector<Remembered> forms;
  for (const std::string& form : {secret, EncodeFormValue(secret), EncodeAllButAlphanumeric(secret),
                                  EscapeJson(secret, "\"\\"), EscapeJson(secret, "\"\\/")}) {
    if (std::none_of(forms.begin(), forms.end(), [&](const Remembered& other) { return other.text == form; })) {
      forms.push_back({form, RarestByte(form)});
    }
  }
  return forms;
}

void CollectForms(RememberedSecrets& all) {
  all.forms.clear();
  for (const Secrets* secrets : {&all.credentials, &all.tokens, &all.storage_keys}) {
    for (const std::vector<Remembered>& secret : *secrets) {
      all.forms.insert(all.forms.end(), secret.begin(), secret.end());
    }
  }
}

// Adds a secret as the latest; the oldest goes when there are too many. Returns whether it is a new one.
bool Remember(Secrets& secrets, std::size_t most, const std::string& secret) {
  const auto known = std::find_if(secrets.begin(), secrets.end(),
                                  [&](const std::vector<Remembered>& other) { return other.front().text == secret; });
  if (known != secrets.end()) {
    std::rotate(known, known + 1, secrets.end());
    return false;
  }
  if (secrets.size() == most) {
    secrets.pop_front();
  }
  secrets.push_back(FormsOf(secret));
  return true;
}

}  // namespace

void RememberSecret(SecretKind kind, const std::string& secret) {
  if (secret.size() < kShortestRemembered) {
    return;
  }
  RememberedSecrets& all = *remembered_secrets;
  const bool is_new = kind == SecretKind::kCredential ? Remember(all.credentials, kMostCredentials, secret)
                      : kind == SecretKind::kToken    ? Remember(all.tokens, kMostTokens, secret)
                                                      : Remember(all.storage_keys, kMostStorageKeys, secret);
  if (is_new) {
    CollectForms(all);
  }
}

void ForgetCredentials() {
  remembered_secrets->credentials.clear();
  CollectForms(*remembered_secrets);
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
