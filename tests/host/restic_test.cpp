// The restic driver and the manifests, with a real repository.
#include "host/restic.h"

#include <gmock/gmock.h>
#include <signal.h>

#include <cstdlib>
#include <filesystem>

#include "host/interrupt.h"
#include "host/manifest.h"
#include "host/outcome.h"
#include "host/sha256.h"
#include "tests/host/saved_machines.h"
#include "tests/host/test_repository.h"

namespace {

using host::Restic;
using host::ResticError;
using host::ResticUpload;
using testing::HasSubstr;
using testing::Not;

class Repository : public host_test::RepositoryTest {
 protected:
  std::string store(const std::string& path, const std::string& data, const std::vector<std::string>& tags) const {
    ResticUpload upload(restic_, path, tags);
    upload.write(data.data(), data.size());
    return upload.finish();
  }
  std::string dump(const host::ResticSnapshot& snapshot) const {
    std::string data;
    restic_.dump(snapshot, [&](const char* bytes, std::size_t size) { data.append(bytes, size); });
    return data;
  }
  std::string failure_of(const Restic& restic) const {
    try {
      restic.open();
      return "";
    } catch (const ResticError& error) {
      return error.what();
    }
  }

  const host::InterruptGuard guard_;
};

TEST_F(Repository, GivesBackWhatItWasGiven) {
  std::string data(5'000'001, '\0');
  for (std::size_t at = 0; at < data.size(); ++at) data[at] = static_cast<char>(at * at >> 7U);
  const std::string path = "/4caa/we b, \"$(x)/ü/disk";
  const std::string id = store(path, data, {"kind", "backup=17"});
  store("/other", "x", {"another"});
  const Restic by_command{{repository_, "", "cat " + password_}};
  const auto snapshots = by_command.snapshots("kind");
  ASSERT_EQ(snapshots.size(), 1U);
  EXPECT_EQ(snapshots[0].id.size(), 64U);
  EXPECT_EQ(snapshots[0].path, path);
  EXPECT_EQ(snapshots[0].tag("backup"), "17");
  EXPECT_EQ(restic_.find(id)->id, snapshots[0].id);
  EXPECT_EQ(restic_.find(std::string(64, 'a')), std::nullopt);
  EXPECT_TRUE(dump(snapshots[0]) == data);
  restic_.check();
  restic_.forget({snapshots[0].id});
  restic_.prune();
  EXPECT_EQ(restic_.snapshots("kind").size(), 0U);
}

// A producer that fails must not leave a short stream that looks like a whole one.
TEST_F(Repository, HoldsNothingOfAStreamThatWasGivenUp) {
  {
    ResticUpload upload(restic_, "/given-up", {"kind"});
    upload.write("abc", 3);
  }
  EXPECT_EQ(restic_.snapshots("kind").size(), 0U);
  restic_.check();
}

TEST_F(Repository, StopsAtASignal) {
  ResticUpload upload(restic_, "/interrupted", {"kind"});
  ASSERT_EQ(::raise(SIGTERM), 0);
  EXPECT_THROW(upload.write("abc", 3), host::Interrupted);
  restic_.open();  // the signal is taken
  ASSERT_EQ(::raise(SIGTERM), 0);
  EXPECT_TRUE(host::stop_request());
  EXPECT_FALSE(host::stop_request());  // what the plug-in does to tidy up goes on
  EXPECT_THROW(restic_.check(), host::Interrupted);
}

TEST_F(Repository, SaysWhatResticSaid) {
  const Restic wrong{{repository_, folder_.write_file("wrong", "secret word"), ""}};
  EXPECT_THAT(failure_of(wrong), HasSubstr("wrong password"));
  EXPECT_THAT(failure_of(wrong), Not(HasSubstr("secret word")));
  EXPECT_THAT(failure_of(Restic{{folder_.path("absent"), password_, ""}}), HasSubstr("Is there a repository"));
  EXPECT_THROW(restic_.init(), ResticError);
  ResticUpload upload(wrong, "/x", {});
  const std::string much(8U << 20U, 'x');  // more than any pipe takes before restic gives up
  EXPECT_THROW(upload.write(much.data(), much.size()), ResticError);
}

TEST_F(Repository, AsksForResticWhereThereIsNone) {
  const std::string path = ::getenv("PATH");
  std::filesystem::create_directory(folder_.path("bin"));
  std::filesystem::create_symlink("/usr/bin/setpriv", folder_.path("bin/setpriv"));
  ::setenv("PATH", folder_.path("bin").c_str(), 1);
  const auto finding = host::finding_of([&] { Restic{{repository_, password_, ""}}.open(); });
  ::setenv("PATH", path.c_str(), 1);
  ASSERT_TRUE(finding);
  EXPECT_THAT(finding->next, HasSubstr("Install restic"));
}

TEST(RepositoryAddress, ShowsNoPasswordOfItsAddress) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"rest:http://anna:hunter2@127.0.0.1:1/x", "rest:http://anna:***@127.0.0.1:1/x"},
      {"rest:http://anna:p@ss:w@127.0.0.1:1/", "rest:http://anna:***@127.0.0.1:1/"},
      {"rest:http://127.0.0.1:1/a@b", "rest:http://127.0.0.1:1/a@b"},
      {"sftp:anna@host:/srv", "sftp:anna@host:/srv"},
      {"/srv/a:b@c", "/srv/a:b@c"}};
  for (const auto& [address, shown] : cases) EXPECT_EQ((Restic{{address, "/password", ""}}.name()), shown);
}

host::Manifest sample() {
  auto manifest = host_test::manifest_of(
      "/s/g/VM \"1\"", "1700000000",
      {{"/s/g/VM \"1\"/ManagedDisks:P/g/os", std::uint64_t{1} << 60U, 3000, 12, std::string(64, 'a'), "id"}});
  manifest.crash_consistent = true;
  manifest.objects[1].data = "";
  manifest.objects[2].data = "{ \"ü\" : \n}";
  return manifest;
}

TEST(Manifest, IsRefusedWhenItIsNone) {
  host::Manifest foreign = sample();
  foreign.objects[0].data = "\xff";
  EXPECT_THROW(host::manifest_text(foreign), host::ManifestError);
  const std::string good = host::manifest_text(sample());
  const auto with = [&](const std::string& from, const std::string& to) {
    std::string text = good;
    return text.replace(text.find(from), from.size(), to);
  };
  for (const std::string& text :
       {std::string(), good.substr(0, good.size() / 2), std::string("[]"), with("\"version\": 1", "\"version\": 2"),
        with("\"complete\"", "\"torn\""), with("\"size\": 1152921504606846976", "\"size\": \"x\""),
        with("sha256", "sha1"), with("\"size\": 1152921504606846976", "\"size\": 1e300"),
        with("\"skipped_bytes\": 12", "\"skipped_bytes\": -1")}) {
    EXPECT_THROW(host::parse_manifest(text), host::ManifestError) << text;
  }
}

TEST(Sha256, IsTheStandardOne) {
  host::Sha256 digest;
  for (const char* piece : {"a", "", "bc"}) digest.update(piece, std::char_traits<char>::length(piece));
  EXPECT_EQ(digest.finish(), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

}  // namespace
