// What must never be read in a log line, in every surrounding it comes in, and what must stay readable.
#include "src/base/secrets.h"

#include <gtest/gtest.h>

#include "src/base/logging.h"
#include "tests/support/fresh_state.h"
#include "tests/support/log_transcript.h"

namespace {

using azurestackpi::MaskSecrets;
using azurestackpi::RememberSecret;
using azurestackpi::SecretKind;

std::string Masked(const std::string& text, bool cut = false) { return MaskSecrets(text, cut).value_or(text); }

struct MaskCase {
  std::string text;
  std::string masked;
};

class Secrets : public testing::Test {
 protected:
  static void ExpectMasked(const std::vector<MaskCase>& cases) {
    for (const MaskCase& given : cases) {
      EXPECT_EQ(Masked(given.text), given.masked);
    }
  }
  test_support::FreshState fresh;
};

TEST_F(Secrets, OfHeadersAndForms) {
  ExpectMasked({
      {"GET / HTTP/1.1\r\nHost: h\r\nAuthorization: Bearer eyJ0.x-_=\r\nAccept: */*\r\n",
       "GET / HTTP/1.1\r\nHost: h\r\nAuthorization: ******\r\nAccept: */*\r\n"},
      {"authorization:SharedKey acct:ab+/==", "authorization:******"},
      {"Proxy-Authorization: Basic dXNlcjpwdw==\nVia: 1.1 p", "Proxy-Authorization: ******\nVia: 1.1 p"},
      {"resource=https%3A%2F%2Fm&client_id=id&client_secret=a%26b+c/d&grant_type=client_credentials",
       "resource=https%3A%2F%2Fm&client_id=id&client_secret=******&grant_type=client_credentials"},
      {"grant_type=password&username=u%40d&password=pw", "grant_type=password&username=u%40d&password=******"},
      {"refresh_token=r1&client_assertion=c1&access_token=a1 end",
       "refresh_token=******&client_assertion=******&access_token=****** end"},
      {"PASSWORD=pw;x", "PASSWORD=******;x"},
      {"client_secret=", "client_secret="},
  });
}

TEST_F(Secrets, OfTokenAnswers) {
  ExpectMasked({
      {R"({"token_type":"Bearer","access_token":"eyJ0","expires_on":"17"})",
       R"({"token_type":"Bearer","access_token":"******","expires_on":"17"})"},
      {"{\r\n  \"access_token\" : \"eyJ0\",\r\n  \"refresh_token\":\t\"AQAB\",\n  \"id_token\":\n \"x.y\"\n}",
       "{\r\n  \"access_token\" : \"******\",\r\n  \"refresh_token\":\t\"******\",\n  \"id_token\":\n \"******\"\n}"},
      {R"({"expires_in":3599,"access_token":"eyJ0eX)", R"({"expires_in":3599,"access_token":"******)"},
      {R"({"access_token":"eyJ0\)", R"({"access_token":"******)"},
      {R"({"client_secret":"a\"b\\","x":1})", R"({"client_secret":"******","x":1})"},
      {R"({"adminPassword":"pw","disablePasswordAuthentication":true})",
       R"({"adminPassword":"******","disablePasswordAuthentication":true})"},
      {R"({"access_token":null,"x":"y"})", R"({"access_token":null,"x":"y"})"},
  });
}

TEST_F(Secrets, OfStorageAccounts) {
  ExpectMasked({
      {R"({"keys":[{"keyName":"key1","value":"k1+/==","permissions":"Full"},{"keyName":"key2","value":"k2=="}]})",
       R"({"keys":[{"keyName":"key1","value":"******","permissions":"Full"},{"keyName":"key2","value":"******"}]})"},
      {"{\n \"keys\": [\n  {\n   \"value\": \"k1==\",\n   \"permissions\": \"FULL\",\n   \"keyName\": \"key1\"\n  }]}",
       "{\n \"keys\": [\n  {\n   \"value\": \"******\",\n   \"permissions\": \"FULL\",\n   \"keyName\": \"key1\"\n  "
       "}]}"},
      {R"({"keyName": "key1", "value": "k1=="})", R"({"keyName": "key1", "value": "******"})"},
      {R"(Returning rc: 0, response: {"keys":[{"permissions":"Full","keyName":"key1","value":"k1+)",
       R"(Returning rc: 0, response: {"keys":[{"permissions":"Full","keyName":"key1","value":"******)"},
      {"DefaultEndpointsProtocol=http;AccountName=acct;AccountKey=ab+/cd==;EndpointSuffix=local",
       "DefaultEndpointsProtocol=http;AccountName=acct;AccountKey=******;EndpointSuffix=local"},
      {"AccountName=acct;AccountKey=ab==", "AccountName=acct;AccountKey=******"},
      {"https://a.blob/c/d.vhd?sv=2017&sr=b&sig=ab%2Bc%3D&se=2018",
       "https://a.blob/c/d.vhd?sv=2017&sr=b&sig=******&se=2018"},
      {"https://a.blob/c/d.vhd?sig=ab%3D", "https://a.blob/c/d.vhd?sig=******"},
      {R"({"accessSAS":"https://a.blob/d?sv=1\u0026sig=ab%3D\u0026se=2"})",
       R"({"accessSAS":"https://a.blob/d?sv=1\u0026sig=******\u0026se=2"})"},
      {R"({"accessSAS":"https://a.blob/d?sv=1&SIG=ab%3D"})", R"({"accessSAS":"https://a.blob/d?sv=1&SIG=******"})"},
  });
}

TEST_F(Secrets, OfAddresses) {
  ExpectMasked({
      {"proxy http://user:p%40ss@proxy.local:3128/ used", "proxy http://user:******@proxy.local:3128/ used"},
      {"http://user:p@ss@proxy", "http://user:******@proxy"},
      {"http://user:a:b@proxy", "http://user:******@proxy"},
      {R"("http://u:pw@p","http://host:80/a@b")", R"("http://u:******@p","http://host:80/a@b")"},
  });
}

TEST_F(Secrets, InnocentTextsStay) {
  for (const char* text : {
           "",
           "design=flat&config=x&sigma=y&multisig=2",
           R"({"status":"value","value":"shown","name":"key"})",
           R"({"value":[{"id":"/subscriptions/s","publicKeys":[{"keyData":"ssh-rsa AAAA"}]}]})",
           "WWW-Authenticate: Bearer authorization_uri=\"https://login/t\", error_description=\"The access token is\"",
           "https://host:8443/path?x=a@b and http://user@host/ and mail@host",
           "ClientId:password",
           "getAuthToken: token expires on 1700000000",
           "Subscription /s/g: 4 keys",
           "://@:=\"\":",
       }) {
    EXPECT_EQ(MaskSecrets(text), std::nullopt) << text;
  }
}

TEST_F(Secrets, RememberedOnesAreFoundAnywhere) {
  RememberSecret(SecretKind::kCredential, "p&ss w+rd");
  RememberSecret(SecretKind::kCredential, "abc");
  RememberSecret(SecretKind::kCredential, "");
  ExpectMasked({
      {"<p&ss w+rd>p&ss w+rd", "<******>******"},
      {"x=p%26ss%20w%2Brd&y", "x=******&y"},
      {"p&ss w+r p&ss w-rd abc", "p&ss w+r p&ss w-rd abc"},
      {"a p&ss w+rd b password=xp&ss w+rd c", "a ****** b password=****** c"},
      {"Authorization: Bearer p&ss w+rd.tail\r\nHost: h", "Authorization: ******\r\nHost: h"},
  });
}

// The forms in which servers echo what they were sent, and the marks of secrets that nobody remembered.
TEST_F(Secrets, AreFoundInEveryFormThatAMessageGivesThem) {
  RememberSecret(SecretKind::kCredential, "s3/cr\"et+one");
  ExpectMasked({
      {R"({"got":"s3\/cr\"et+one"})", R"({"got":"******"})"},
      {R"({"got":"s3/cr\"et+one"})", R"({"got":"******"})"},
      {"got s3%2Fcr%22et%2Bone", "got ******"},
      {R"({"Authorization":"Bearer abc"})", R"({"Authorization":"******"})"},
      {R"("{\"access_token\":\"a.b\",\"x\":1}")", R"("{\"access_token\":\"******\",\"x\":1}")"},
      {"u=https%3A%2F%2Fh%3Fsig%3Dabc%26x", "u=https%3A%2F%2Fh%3Fsig%3D******"},
      {R"({"sig":"abc"})", R"({"sig":"******"})"},
      {R"({"keys":{"key1":"abc"}})", R"({"keys":{"key1":"******"}})"},
      {"AccountKey = abc; primaryKey = def==", "AccountKey = ******; primaryKey = ******"},
      {"Set-Cookie: MSISAuth=abc; path=/\r\nDate: x", "Set-Cookie: ******\r\nDate: x"},
  });
}

TEST_F(Secrets, OfAClosedServerMakePlaceAndTokensDoNotPushThemOut) {
  RememberSecret(SecretKind::kCredential, "the password");
  for (int i = 0; i < 100; ++i) {
    RememberSecret(SecretKind::kToken, "token-" + std::to_string(1000 + i));
    RememberSecret(SecretKind::kStorageKey, "key-" + std::to_string(1000 + i));
  }
  EXPECT_EQ(Masked("the password token-1099 key-1099"), "****** ****** ******");
  azurestackpi::ForgetCredentials();
  EXPECT_EQ(Masked("the password token-1099"), "the password ******");
}

TEST_F(Secrets, OverlappingOnesLeaveNothing) {
  RememberSecret(SecretKind::kCredential, "abcabc");
  RememberSecret(SecretKind::kCredential, "bcab");
  RememberSecret(SecretKind::kCredential, "cabcabd");
  EXPECT_EQ(Masked("<abcabcabd>"), "<******>");
  EXPECT_EQ(Masked("password=xabcabc;y").find("abc"), std::string::npos);
}

TEST_F(Secrets, ManyCanBeRememberedAndTheLatestCount) {
  for (int i = 0; i < 100; ++i) {
    RememberSecret(SecretKind::kCredential, "secret-" + std::to_string(1000 + i));
  }
  EXPECT_EQ(Masked("secret-1099 secret-1098"), "****** ******");
}

TEST_F(Secrets, OfWhichALinesEndHoldsTheBeginning) {
  RememberSecret(SecretKind::kCredential, "topsecret");
  EXPECT_EQ(Masked("the word is tops", true), "the word is ******");
  EXPECT_EQ(Masked("the word is tops"), "the word is tops");
  EXPECT_EQ(Masked("the word is topsx", true), "the word is topsx");
  EXPECT_EQ(Masked("to", true), "******");
  EXPECT_EQ(Masked("", true), "");
}

// The same through the log: a secret at every place around the end of a line that is cut.
TEST_F(Secrets, NoPieceOfOneStandsAtTheEndOfACutLine) {
  test_support::LogTranscript log;
  const std::string secret = "QZ7#topsecret#QZ7";
  RememberSecret(SecretKind::kCredential, secret);
  for (std::size_t shift = 0; shift <= secret.size() + 2; ++shift) {
    log.clear();
    const std::string text = std::string(azurestackpi::kLongestLine - 4 - shift, '.') + secret + "tail";
    azurestackpi::LogMsg(&log.session(), 1, "f", "%s", text.c_str());
    ASSERT_EQ(log.lines().size(), 1u);
    const std::string& line = log.lines()[0].text;
    EXPECT_LT(line.size(), azurestackpi::kLongestLine);
    EXPECT_EQ(line.find("QZ"), std::string::npos) << shift << line.substr(line.size() - 30);
  }
}

TEST_F(Secrets, AMaskLongerThanWhatItHidesKeepsTheBound) {
  test_support::LogTranscript log;
  std::string text;
  while (text.size() < azurestackpi::kLongestLine) {
    text += "sig=x&";
  }
  azurestackpi::LogMsg(&log.session(), 1, "f", "%s", text.c_str());
  ASSERT_EQ(log.lines().size(), 1u);
  EXPECT_EQ(log.lines()[0].text.size(), azurestackpi::kLongestLine - 1);
  EXPECT_EQ(log.lines()[0].text.find("sig=x"), std::string::npos);
}

}  // namespace
