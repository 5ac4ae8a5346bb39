#include "storage/page_blob.h"

#include <set>
#include "sim/simulator.h"

#include "tests/azurite/strictness.h"
#include "tests/storage/blob_fixture.h"

namespace azurestoragewrapper {
namespace {

using testing::Contains;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;

using Ranges = std::vector<PageRange>;
constexpr std::uint64_t kGiB = std::uint64_t{1} << 30U;

class PageBlobTest : public BlobFixture {
 protected:
  /// 40 GiB with two ranges, one over a border of the windows.
  void make_large_blob() {
    page_blob blob = create(40 * kGiB);
    store(blob, 3 * kGiB, random_bytes(4096));
    store(blob, 16 * kGiB - 512, random_bytes(1024));
  }
  Ranges ranges_behind_proxy() {
    azurestoragewrapper_VHD_Metadata metadata;
    behind_proxy().download_page_ranges(metadata);
    EXPECT_EQ(metadata.display_size, 40 * kGiB);
    EXPECT_EQ(metadata.number_of_ranges, metadata.ranges.size());
    EXPECT_EQ(metadata.metadata_size, 40 + 16 * metadata.ranges.size());
    EXPECT_EQ(metadata.allocated_size, 4096U + 1024U);
    EXPECT_EQ(metadata.padding, 0U);
    return metadata.ranges;
  }
  const Ranges large_ranges = {{3 * kGiB, 4096}, {16 * kGiB - 512, 1024}};
};

TEST_F(PageBlobTest, ThePageListIsAskedInWindowsThatGrow) {
  make_large_blob();
  EXPECT_EQ(ranges_behind_proxy(), large_ranges);
  EXPECT_EQ(asked_ranges("GET", "comp=pagelist"), (Ranges{{0, 16 * kGiB}, {16 * kGiB, 24 * kGiB}}));
}

TEST_F(PageBlobTest, AWindowThatTakesTooLongIsAskedInHalves) {
  make_large_blob();
  fault("GET", "pagelist", sim::AnswerWith{azurite::blob_error(500, "OperationTimedOut"), {}}, 1, 2);
  EXPECT_EQ(ranges_behind_proxy(), large_ranges);
  EXPECT_EQ(asked_ranges("GET", "comp=pagelist"), (Ranges{{0, 16 * kGiB},
                                                          {0, 8 * kGiB},
                                                          {0, 4 * kGiB},
                                                          {4 * kGiB, 8 * kGiB},
                                                          {12 * kGiB, 16 * kGiB},
                                                          {28 * kGiB, 12 * kGiB}}));
  EXPECT_THAT(clock.pauses(), IsEmpty());
}

TEST_F(PageBlobTest, AnOverloadedServiceIsAskedForTheSameWindowLater) {
  make_large_blob();
  fault("GET", "pagelist", status(503, {{"Retry-After", "5"}}));
  EXPECT_EQ(ranges_behind_proxy(), large_ranges);
  EXPECT_THAT(clock.pauses(), ElementsAre(5));
}

TEST_F(PageBlobTest, ABusyServiceMayTimeOutToo) {
  make_large_blob();
  fault("GET", "pagelist", status(503, {{"Retry-After", "5"}}));
  fault("GET", "pagelist", sim::AnswerWith{azurite::blob_error(500, "OperationTimedOut"), {}}, 2);
  EXPECT_EQ(ranges_behind_proxy(), large_ranges);
  EXPECT_THAT(clock.pauses(), ElementsAre(5));
}

TEST_F(PageBlobTest, ALengthThatNoBlobHasIsRefused) {
  create(512);
  for (const char* const length : {"18446744073709551615", "8796093022720", "513"}) {
    fault("HEAD", "", status(200, {{"Content-Length", length}}));
    page_blob blob = behind_proxy();
    EXPECT_THAT(failure_of([&] { blob.size(); }).message, HasSubstr("asking for the size of")) << length;
  }
}

TEST_F(PageBlobTest, AWindowMayComeInPages) {
  make_large_blob();
  fault("GET", "pagelist",
        azurite::ReplaceBody{"<PageList><PageRange><Start>0</Start><End>511</End></PageRange>"
                             "<NextMarker>a b</NextMarker></PageList>"});
  azurestoragewrapper_VHD_Metadata metadata;
  behind_proxy().download_page_ranges(metadata);
  EXPECT_EQ(metadata.ranges, (Ranges{{0, 512}, {3 * kGiB, 4096}, {16 * kGiB - 512, 1024}}));
  EXPECT_THAT(proxy.requests(), Contains(testing::Field(&azurite::SeenRequest::target, HasSubstr("marker=a%20b"))));

  fault("GET", "pagelist", azurite::ReplaceBody{"<PageList><NextMarker>m</NextMarker></PageList>"}, 1, 2);
  EXPECT_THAT(failure_of([&] { behind_proxy().download_page_ranges(metadata); }).message,
              HasSubstr("goes on without an end"));
}

TEST_F(PageBlobTest, AListThatStaysUnreadableIsAFailureThatNamesTheBlob) {
  make_large_blob();
  fault("GET", "pagelist", azurite::ReplaceBody{"<html>down for a moment</html>"}, 1, 1000);
  azurestoragewrapper_VHD_Metadata metadata;
  const Failure failure = failure_of([&] { behind_proxy().download_page_ranges(metadata); });
  EXPECT_THAT(failure.message, HasSubstr("/folder/a%20disk.vhd"));
}

TEST_F(PageBlobTest, AnEmptyBlobAndBlobsThatAreNone) {
  page_blob empty = create(0);
  azurestoragewrapper_VHD_Metadata metadata;
  empty.download_page_ranges(metadata);
  EXPECT_EQ(metadata.metadata_size, 40U);
  EXPECT_THAT(metadata.ranges, IsEmpty());
  page_blob missing(account(azurite::port()), container, "none", options);
  EXPECT_FALSE(missing.fetch_blob());
  EXPECT_FALSE(missing.delete_blob());
  EXPECT_EQ(failure_of([&] { missing.size(); }).http_status, 404);
  EXPECT_EQ(missing.fetch_snapshot_blob("1", "K", 2), nullptr);
  EXPECT_THAT(clock.pauses(), ElementsAre(1));
}

TEST_F(PageBlobTest, ASnapshotIsSentOnceWhateverHappens) {
  create(512);
  fault("PUT", "comp=snapshot", status(503));
  fault("PUT", "comp=snapshot", sim::ResetBeforeAnswer{}, 2, 2);  // curl tries a second connection by itself
  page_blob blob = behind_proxy();
  EXPECT_TRUE(failure_of([&] { blob.create_snapshot("1", "K", true); }).retryable);
  EXPECT_TRUE(failure_of([&] { blob.create_snapshot("1", "K", true); }).retryable);
  EXPECT_THAT(clock.pauses(), IsEmpty());
  for (const char* const id : {"a\nb", "a b", "\xC3\xBC"}) {
    EXPECT_THAT(failure_of([&] { blob.create_snapshot(id, "K", true); }).message, HasSubstr("snapid")) << id;
  }
}

TEST_F(PageBlobTest, AServiceThatDoesNotAnswerIsNotAskedForEachSnapshot) {
  for (const char* const disk : {"1.vhd", "2.vhd", "3.vhd"}) {
    page_blob(account(azurite::port()), container, disk, 512, options).create_snapshot(container, "K", true);
  }
  fault("DELETE", container, sim::ResetBeforeAnswer{}, 1, 1000);
  const auto sweep = [&] { delete_stale_snapshots(account(proxy.port()), container, "K", 0, options); };
  EXPECT_EQ(failure_of(sweep).http_status, 0);
  std::set<std::string> asked;
  for (const azurite::SeenRequest& request : proxy.requests()) {
    if (request.method == "DELETE") asked.insert(request.target);
  }
  EXPECT_EQ(asked.size(), 1U) << "each would take all its repeats";
}

TEST_F(PageBlobTest, ContainersAreMadeOnceAndListed) {
  EXPECT_TRUE(create_container(account(azurite::port()), container, options));
  EXPECT_FALSE(create_container(account(azurite::port()), container, options));
  EXPECT_THAT(list_containers(account(azurite::port()), options), Contains(container));
}

TEST_F(PageBlobTest, TheProxyOfTheIntranetIsAskedWithItsPassword) {
  fault("HEAD", "http://", status(407, {{"Proxy-Authenticate", "Basic realm=\"intranet\""}}));
  fault("HEAD", "http://", status(200, {{"x-ms-blob-type", "PageBlob"}, {"Content-Length", "1024"}}), 2);
  options.proxy = "127.0.0.1:" + std::to_string(proxy.port());
  options.proxy_credentials = "operator:hidden";
  EXPECT_EQ(page_blob(account(azurite::port()), container, name, options).size(), 1024U);
  EXPECT_THAT(proxy.requests().back().headers,
              Contains(testing::Pair("Proxy-Authorization", "Basic b3BlcmF0b3I6aGlkZGVu")));
}

TEST_F(PageBlobTest, HttpsIsCheckedAgainstTheGivenAuthorities) {
  const sim::Simulator simulator;
  const std::string address = "https://" + simulator.management_host() + "/container/blob?sig=secret";
  const auto failure_with = [&](bool verify, const std::string& ca_file) {
    client_options tls = options;
    tls.most_repeats = 0;
    tls.verify_tls = verify;
    tls.ca_file = ca_file;
    return failure_of([&] { page_blob(address, tls).size(); });
  };
  EXPECT_NE(failure_with(true, simulator.ca_file()).http_status, 0);  // an answer, though none of a blob service
  EXPECT_NE(failure_with(false, "").http_status, 0);
  const Failure refused = failure_with(true, "");
  EXPECT_EQ(refused.http_status, 0);
  EXPECT_FALSE(refused.retryable);
  EXPECT_THAT(refused.message, HasSubstr("check the file of the authorities to trust"));
  EXPECT_THAT(refused.message, testing::Not(HasSubstr("secret")));
}

}  // namespace
}  // namespace azurestoragewrapper
