// Several services on one PostgreSQL database, in one process: what one
// answered is seen by the next call on another, one name is won once,
// sessions and their quotas are the same on all, and a database of a newer
// version is refused. Each test starts a scratch cluster of its own.
#include <Olyx/Zel/Compliance/ComplianceResult.h>
#include <Olyx/Zel/Fault/DuplicateName.h>
#include <Olyx/Zel/Fault/ProfileStorageFault.h>
#include <Olyx/Zel/Placement/PlacementHub.h>
#include <Olyx/Zel/Profile/CapabilityBasedProfile.h>
#include <Olyx/Zel/Profile/CapabilityBasedProfileUpdateSpec.h>
#include <Olyx/Zel/Profile/ProfileOperationOutcome.h>
#include <ZelTest/Barrier.h>
#include <ZelTest/PgCluster.h>
#include <libpq-fe.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

#include "TestSupport.h"
#include "store/DataUri.h"
#include "store/Store.h"

namespace ZelSampleTest {
namespace {

using Zel::Profile::ProfileId;

class SharedDatabaseTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() { Lumo::StartRuntime(); }
  void SetUp() override {
    cluster = std::make_unique<ZelTest::PgCluster>(ZEL_PG_CLUSTER_SCRIPT);
    if (!cluster->Available()) GTEST_SKIP() << "no PostgreSQL server programs on this machine";
  }

  std::unique_ptr<ZelSample::SampleService> Open(ZelSample::ServiceSettings settings = {}) {
    settings.dataFile = cluster->Uri();
    return std::make_unique<ZelSample::SampleService>(settings);
  }

  // Runs one statement on the cluster's database, outside any service.
  void Sql(const char* statement) {
    PGconn* conn = PQconnectdb(cluster->Uri().c_str());
    ASSERT_EQ(PQstatus(conn), CONNECTION_OK) << PQerrorMessage(conn);
    PGresult* result = PQexec(conn, statement);
    EXPECT_EQ(PQresultStatus(result), PGRES_COMMAND_OK) << PQerrorMessage(conn);
    PQclear(result);
    PQfinish(conn);
  }

  static std::vector<std::string> Ids(Client& client) {
    Ref<Lumo::DataArray<ProfileId>> ids;
    client.profiles->QueryProfile(Storage().Get(), Kestrum::Optional<std::string>(), ids);
    std::vector<std::string> out;
    for (int i = 0; i < ids->GetLength(); ++i) out.push_back(ids->Get(i)->GetUniqueId());
    return out;
  }

  static Ref<Zel::Profile::CapabilityBasedProfile> Retrieve(Client& client, const std::string& id) {
    Ref<Lumo::DataArray<Zel::Profile::Profile>> profiles;
    client.profiles->RetrieveContent(ArrayOf<ProfileId>({Id(id)}).Get(), profiles);
    return Ref<Zel::Profile::CapabilityBasedProfile>(
        dynamic_cast<Zel::Profile::CapabilityBasedProfile*>(profiles->Get(0)));
  }

  std::unique_ptr<ZelTest::PgCluster> cluster;
};

TEST_F(SharedDatabaseTest, EveryAnsweredChangeOnOneServiceIsSeenByTheNextCallOnAnother) {
  auto first = Open();
  auto second = Open();
  Client a(*first);
  Client b(*second);
  a.Login();
  b.Login();

  Ref<ProfileId> id;
  a.profiles->Create(GoldSpec().Get(), id);
  const std::string gold = id->GetUniqueId();
  EXPECT_EQ(Ids(b), std::vector<std::string>({gold}));

  // An update on the second: the first reads its generation and text.
  auto update = MakeRef<Zel::Profile::CapabilityBasedProfileUpdateSpec>();
  update->SetDescription(Kestrum::Optional<std::string>("changed on the second"));
  b.profiles->Update(Id(gold).Get(), update.Get());
  auto seen = Retrieve(a, gold);
  EXPECT_EQ(seen->GetDescription(), "changed on the second");
  int64_t generation = -1;
  seen->GetGenerationId(generation);
  EXPECT_EQ(generation, 1);

  // Creation order from the database, whichever service created.
  b.profiles->Create(GoldSpec("Silver").Get(), id);
  const std::string silver = id->GetUniqueId();
  a.profiles->Create(GoldSpec("Bronze").Get(), id);
  const std::string bronze = id->GetUniqueId();
  EXPECT_EQ(Ids(a), std::vector<std::string>({gold, silver, bronze}));
  EXPECT_EQ(Ids(b), std::vector<std::string>({gold, silver, bronze}));

  // Associations and deletes too.
  a.profiles->Associate(Vm("vm-42").Get(), Id(silver).Get(), nullptr);
  Ref<Lumo::DataArray<ProfileId>> associated;
  b.profiles->QueryAssociatedProfile(Vm("vm-42").Get(), associated);
  ASSERT_EQ(associated->GetLength(), 1);
  EXPECT_EQ(associated->Get(0)->GetUniqueId(), silver);
  Ref<Lumo::DataArray<Zel::Profile::ProfileOperationOutcome>> outcomes;
  b.profiles->Delete(ArrayOf<ProfileId>({Id(silver)}).Get(), outcomes);
  EXPECT_EQ(Ids(a), std::vector<std::string>({gold, bronze}));
  a.profiles->QueryAssociatedProfile(Vm("vm-42").Get(), associated);
  EXPECT_EQ(associated->GetLength(), 0);

  // Default profiles of hubs, set on one and dropped with their profile on
  // the other.
  auto hub = MakeRef<Zel::Placement::PlacementHub>();
  hub->SetHubType("datastore");
  hub->SetHubId("ds-fast");
  a.profiles->AssignDefaultRequirementProfile(Id(bronze).Get(),
                                              ArrayOf<Zel::Placement::PlacementHub>({hub}).Get());
  Ref<ProfileId> byDefault;
  b.profiles->QueryDefaultRequirementProfile(hub.Get(), byDefault);
  ASSERT_TRUE(byDefault);
  EXPECT_EQ(byDefault->GetUniqueId(), bronze);

  // Compliance results stored on one are fetched on the other, out of date
  // once the profile changes there.
  a.profiles->Associate(Vm("vm-42").Get(), Id(gold).Get(), nullptr);
  Ref<Lumo::DataArray<Zel::Compliance::ComplianceResult>> results;
  const auto vm = ArrayOf<Zel::ServerObjectRef>({Vm("vm-42")});
  a.compliance->CheckCompliance(vm.Get(), nullptr, results);
  b.compliance->FetchComplianceResult(vm.Get(), nullptr, results);
  ASSERT_EQ(results->GetLength(), 1);
  EXPECT_NE(results->Get(0)->GetComplianceStatus(), "unknown");
  b.profiles->Update(Id(gold).Get(), update.Get());
  a.compliance->FetchComplianceResult(vm.Get(), nullptr, results);
  EXPECT_EQ(results->Get(0)->GetComplianceStatus(), "outOfDate");

  b.profiles->Delete(ArrayOf<ProfileId>({Id(bronze)}).Get(), outcomes);
  a.profiles->QueryDefaultRequirementProfile(hub.Get(), byDefault);
  EXPECT_FALSE(byDefault);

  // A third service started now loads all of it.
  auto third = Open();
  Client c(*third);
  c.Login();
  EXPECT_EQ(Ids(c), std::vector<std::string>({gold}));
  EXPECT_EQ(Ids(a), std::vector<std::string>({gold}));
  c.compliance->FetchComplianceResult(vm.Get(), nullptr, results);
  EXPECT_EQ(results->Get(0)->GetComplianceStatus(), "outOfDate");
}

TEST_F(SharedDatabaseTest, TwoServicesCreatingOneNameAtOnceMakeItOnce) {
  auto first = Open();
  auto second = Open();
  Client a(*first);
  Client b(*second);
  a.Login();
  b.Login();
  constexpr int kRounds = 25;
  for (int round = 0; round < kRounds; ++round) {
    const std::string name = "raced-" + std::to_string(round);
    ZelTest::Barrier barrier(2);
    std::atomic<int> won{0};
    std::atomic<int> duplicate{0};
    auto create = [&](Client& client) {
      barrier.Arrive();
      try {
        Ref<ProfileId> id;
        client.profiles->Create(GoldSpec(name).Get(), id);
        ++won;
      } catch (const Zel::Fault::DuplicateName::Exception&) {
        ++duplicate;
      }
    };
    std::thread one([&] { create(a); });
    std::thread two([&] { create(b); });
    one.join();
    two.join();
    EXPECT_EQ(won.load(), 1) << name;
    EXPECT_EQ(duplicate.load(), 1) << name;
  }
  EXPECT_EQ(Ids(a).size(), static_cast<size_t>(kRounds));
  EXPECT_EQ(Ids(b).size(), static_cast<size_t>(kRounds));
}

TEST_F(SharedDatabaseTest, AServiceBehindReadsOnlyTheRowsThatChanged) {
  auto service = Open();
  Client client(*service);
  client.Login();
  Ref<ProfileId> id;
  client.profiles->Create(GoldSpec().Get(), id);
  client.profiles->Associate(Vm("vm-42").Get(), id.Get(), nullptr);
  Ref<Lumo::DataArray<Zel::Compliance::ComplianceResult>> results;
  client.compliance->CheckCompliance(ArrayOf<Zel::ServerObjectRef>({Vm("vm-42")}).Get(), nullptr,
                                     results);

  // Another service, up to date, then behind by one profile.
  auto behind = ZelSample::OpenPostgresStore(cluster->Uri());
  EXPECT_EQ(behind->Load().associations.size(), 1u);
  client.profiles->Create(GoldSpec("Silver").Get(), id);
  ZelSample::StoredChanges changes;
  ASSERT_TRUE(behind->LoadChanges(changes));
  ASSERT_EQ(changes.written.profiles.size(), 1u);
  EXPECT_EQ(changes.written.profiles[0].id, id->GetUniqueId());
  EXPECT_TRUE(changes.written.associations.empty());
  EXPECT_TRUE(changes.written.results.empty());
  EXPECT_TRUE(changes.written.defaults.empty());
  EXPECT_TRUE(changes.drops.empty());
}

TEST_F(SharedDatabaseTest, ASessionOpenedOnOneServiceIsUsedAndEndedOnAnother) {
  auto first = Open();
  auto second = Open();
  Client a(*first);
  Client b(*second);
  a.Login("carol@sample.test");
  // The second service's client carries the session the first opened.
  b.adapter->SetSessionId(a.adapter->GetSessionId());
  Ref<ProfileId> id;
  b.profiles->Create(GoldSpec().Get(), id);
  EXPECT_EQ(Retrieve(a, id->GetUniqueId())->GetCreatedBy(), "carol@sample.test");
  EXPECT_EQ(first->GetSessions().CountOf("carol@sample.test"), 1u);
  EXPECT_EQ(second->GetSessions().CountOf("carol@sample.test"), 1u);

  b.sessions->Logout();
  EXPECT_EQ(first->GetSessions().Count(), 0u);
  auto fault = CatchFault<Lumo::MethodFault::Exception>([&] { Ids(a); });
  ASSERT_TRUE(fault);
  EXPECT_NE(fault->GetMsg().find("has ended or expired"), std::string::npos) << fault->GetMsg();
}

TEST_F(SharedDatabaseTest, ASessionIdleTooLongOnOneServiceHasEndedOnAnother) {
  ZelSample::ServiceSettings settings;
  settings.sessions.idleTimeout = std::chrono::seconds(1);
  auto first = Open(settings);
  auto second = Open(settings);
  Client a(*first);
  Client b(*second);
  a.Login("erin@sample.test");
  b.adapter->SetSessionId(a.adapter->GetSessionId());
  EXPECT_NO_THROW(Ids(b));
  // Past the idle timeout by a wide margin: the expiry is the database's,
  // whichever service asks.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  auto fault = CatchFault<Lumo::MethodFault::Exception>([&] { Ids(b); });
  ASSERT_TRUE(fault);
  EXPECT_NE(fault->GetMsg().find("has ended or expired"), std::string::npos) << fault->GetMsg();
  EXPECT_EQ(first->GetSessions().Count(), 0u);
}

TEST_F(SharedDatabaseTest, SessionBoundsHoldAcrossServices) {
  ZelSample::ServiceSettings settings;
  settings.sessions.maxSessionsPerUser = 2;
  auto first = Open(settings);
  auto second = Open(settings);
  Client a1(*first);
  Client b1(*second);
  Client a2(*first);
  a1.Login("dave@sample.test");
  b1.Login("dave@sample.test");
  a2.Login("dave@sample.test");  // the third: the least recently used goes
  EXPECT_EQ(second->GetSessions().CountOf("dave@sample.test"), 2u);
  auto fault = CatchFault<Lumo::MethodFault::Exception>([&] { Ids(a1); });
  EXPECT_TRUE(fault);
  EXPECT_NO_THROW(Ids(b1));
  EXPECT_NO_THROW(Ids(a2));
}

TEST_F(SharedDatabaseTest, ASessionsQuotaCountsItsCallsOnEveryService) {
  ZelSample::ServiceSettings settings;
  settings.quotas.profilesPerSession = 2;
  auto first = Open(settings);
  auto second = Open(settings);
  Client a(*first);
  Client b(*second);
  a.Login();
  b.adapter->SetSessionId(a.adapter->GetSessionId());
  Ref<ProfileId> id;
  a.profiles->Create(GoldSpec("one").Get(), id);
  b.profiles->Create(GoldSpec("two").Get(), id);
  auto fault = CatchFault<Zel::Fault::ProfileStorageFault::Exception>(
      [&] { a.profiles->Create(GoldSpec("three").Get(), id); });
  ASSERT_TRUE(fault);
  EXPECT_NE(fault->GetMsg().find("a session may hold at most 2 profiles"), std::string::npos)
      << fault->GetMsg();
  // The refused change stored nothing anywhere.
  EXPECT_EQ(Ids(b).size(), 2u);
  // Another session has counts of its own.
  Client c(*second);
  c.Login();
  c.profiles->Create(GoldSpec("three").Get(), id);
  EXPECT_EQ(Ids(a).size(), 3u);
}

TEST_F(SharedDatabaseTest, ADatabaseOfANewerVersionIsRefused) {
  Open();  // makes the schema
  Sql("UPDATE zel_schema SET version = 2");
  try {
    Open();
    ADD_FAILURE() << "opened data of a newer version";
  } catch (const ZelSample::StoreError& e) {
    EXPECT_NE(std::string(e.what()).find("version 2, newer than this service reads (version 1)"),
              std::string::npos)
        << e.what();
  }
}

TEST_F(SharedDatabaseTest, ADatabaseWithTablesOfAnotherProgramIsRefused) {
  Sql("CREATE TABLE zel_profiles (x integer)");
  EXPECT_THROW(Open(), ZelSample::StoreError);
}

TEST(DataUriTest, APasswordIsNeverShown) {
  EXPECT_TRUE(ZelSample::IsPostgresUri("postgresql://u@h/db"));
  EXPECT_TRUE(ZelSample::IsPostgresUri("postgres://u@h/db"));
  EXPECT_FALSE(ZelSample::IsPostgresUri("/var/lib/zel/data.db"));
  EXPECT_FALSE(ZelSample::IsPostgresUri("postgresql.db"));
  EXPECT_EQ(ZelSample::RedactUri("postgresql://alice:s3cret@db.test:5432/zel"),
            "postgresql://alice:***@db.test:5432/zel");
  EXPECT_EQ(ZelSample::RedactUri("postgresql://alice@db.test/zel?sslmode=require&password=s3cret"),
            "postgresql://alice@db.test/zel?sslmode=require&password=***");
  EXPECT_EQ(ZelSample::RedactUri("postgres://db.test/zel"), "postgres://db.test/zel");
}

TEST(DataUriTest, AnUnreachableDatabaseIsRefusedWithoutItsPassword) {
  Lumo::StartRuntime();
  ZelSample::ServiceSettings settings;
  // Port 1 of the loopback: nothing listens there.
  settings.dataFile = "postgresql://alice:s3cret@127.0.0.1:1/zel";
  try {
    ZelSample::SampleService service(settings);
    ADD_FAILURE() << "opened a database that is not there";
  } catch (const ZelSample::StoreError& e) {
    const std::string message = e.what();
    EXPECT_EQ(message.find("s3cret"), std::string::npos) << message;
    EXPECT_NE(message.find("cannot connect"), std::string::npos) << message;
  }
}

}  // namespace
}  // namespace ZelSampleTest
