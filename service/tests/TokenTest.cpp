// The delegated tokens accepted at login: signed by a trusted issuer, within
// their lifetime, untouched since they were signed.
#include <ZelSample/Token.h>
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/pem.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

namespace {

using ZelSample::DelegatedToken;
using ZelSample::IssuerPrivateKey;

// A fresh Ed25519 key of an issuer nobody trusts (or of another algorithm).
std::string NewKeyPem(const char* type, const char* parameter = nullptr) {
  EVP_PKEY* key = parameter ? EVP_PKEY_Q_keygen(nullptr, nullptr, type, parameter)
                            : EVP_PKEY_Q_keygen(nullptr, nullptr, type);
  EXPECT_NE(key, nullptr);
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
  PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
  EVP_PKEY_free(key);
  char* data = nullptr;
  long length = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(length));
}

// The public key of a new key pair of `type`, as PEM, with the private key's.
std::pair<std::string, std::string> NewPublicKeyPem(const char* type) {
  EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, type);
  EXPECT_NE(key, nullptr);
  std::string pems[2];
  for (int i = 0; i < 2; ++i) {
    std::unique_ptr<BIO, decltype(&BIO_free)> bio(BIO_new(BIO_s_mem()), BIO_free);
    if (i == 0) {
      PEM_write_bio_PUBKEY(bio.get(), key);
    } else {
      PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
    }
    char* data = nullptr;
    long length = BIO_get_mem_data(bio.get(), &data);
    pems[i] = std::string(data, static_cast<size_t>(length));
  }
  EVP_PKEY_free(key);
  return {pems[0], pems[1]};
}

DelegatedToken TokenFor(const std::string& subject, int64_t issuedAt, int64_t lifetime = 3600) {
  DelegatedToken token;
  token.subject = subject;
  token.issuedAt = issuedAt;
  token.expires = issuedAt + lifetime;
  return token;
}

// Verifies against the demo issuer at the time now; gives the reason of a
// refusal, or "" for an accepted token.
std::string Refusal(const std::string& xml, int64_t now, DelegatedToken* accepted = nullptr) {
  DelegatedToken token;
  std::string reason;
  bool ok =
      ZelSample::VerifyDelegatedToken(xml, *ZelSample::DemoTrustedIssuers(), now, token, reason);
  if (accepted) *accepted = token;
  return ok ? std::string() : reason.empty() ? "refused without a reason" : reason;
}

std::string Replaced(std::string text, const std::string& from, const std::string& to) {
  size_t at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

// The token with one character of its signature's base64 changed.
std::string FlipSignature(std::string xml) {
  size_t at = xml.find("\">", xml.find("<Signature")) + 2;
  xml[at] = xml[at] == 'A' ? 'B' : 'A';
  return xml;
}

constexpr int64_t kNow = 1750000000;  // 2025-06-15T15:06:40Z

TEST(TokenTest, SignedTokensVerifyWithTheirSubjectPrivilegesAndLifetime) {
  const IssuerPrivateKey& demo = ZelSample::DemoIssuerPrivateKey();
  DelegatedToken token = TokenFor("bob <b&o@x> \xC3\xA9", kNow - 60);
  std::string xml = ZelSample::SignDelegatedToken(token, demo);
  DelegatedToken read;
  ASSERT_EQ(Refusal(xml, kNow, &read), "");
  EXPECT_EQ(read.subject, token.subject);
  EXPECT_EQ(read.issuer, ZelSample::kTokenIssuer);
  EXPECT_EQ(read.expires, token.expires);
  // No privilege listed: all of them.
  EXPECT_EQ(read.privileges,
            (std::set<std::string>{ZelSample::kPrivilegeView, ZelSample::kPrivilegeUpdate}));

  token.privileges = {ZelSample::kPrivilegeView};
  ASSERT_EQ(Refusal(ZelSample::SignDelegatedToken(token, demo), kNow, &read), "");
  EXPECT_EQ(read.privileges, std::set<std::string>{ZelSample::kPrivilegeView});

  // Accepted up to the clock skew early, and until the second it expires.
  EXPECT_EQ(Refusal(xml, token.issuedAt - ZelSample::kMaxClockSkewSeconds), "");
  EXPECT_EQ(Refusal(xml, token.expires - 1), "");
  // What MakeDelegatedToken gives logs in now.
  EXPECT_EQ(Refusal(ZelSample::MakeDelegatedToken("carol"), ZelSample::TokenClockNow()), "");
}

TEST(TokenTest, ForgedExpiredAndTamperedTokensAreRefused) {
  const IssuerPrivateKey& demo = ZelSample::DemoIssuerPrivateKey();
  std::string good = ZelSample::SignDelegatedToken(TokenFor("alice", kNow - 60), demo);
  IssuerPrivateKey stranger = IssuerPrivateKey::FromPem(NewKeyPem("ED25519"));
  std::string strangers = ZelSample::SignDelegatedToken(TokenFor("alice", kNow - 60), stranger);
  const std::string demoKey = demo.GetPublicKey().GetFingerprint();
  const std::string strangerKey = stranger.GetPublicKey().GetFingerprint();
  ASSERT_NE(demoKey, strangerKey);

  struct Case {
    const char* name;
    std::string xml;
    int64_t now;
    const char* reasonPart;
  } cases[] = {
      {"signed by a key nobody trusts", strangers, kNow, "does not trust"},
      {"forged: another key's signature under the trusted key's name",
       Replaced(strangers, strangerKey, demoKey), kNow, "altered or forged"},
      {"unsigned", good.substr(0, good.find("<Signature")) + "</DelegatedToken>", kNow,
       "not signed"},
      {"expired", good, kNow - 60 + 3600, "expired at"},
      {"issued in the future", good, kNow - 60 - ZelSample::kMaxClockSkewSeconds - 1,
       "in the future"},
      {"tampered subject", Replaced(good, ">alice<", ">mallory<"), kNow, "altered or forged"},
      {"tampered lifetime",
       Replaced(good, ZelSample::FormatTokenTime(kNow - 60 + 3600),
                ZelSample::FormatTokenTime(kNow + 86400 * 365)),
       kNow, "altered or forged"},
      {"privilege added",
       Replaced(good, "<IssuedAt>", "<Privilege>StorageProfile.View</Privilege><IssuedAt>"), kNow,
       "altered or forged"},
      {"issuer renamed", Replaced(good, ZelSample::kTokenIssuer, "urn:other"), kNow,
       "altered or forged"},
      {"signature changed", FlipSignature(good), kNow, "altered or forged"},
      {"two signatures",
       Replaced(good, "</DelegatedToken>",
                good.substr(good.find("<Signature"),
                            good.find("</Signature>") + 12 - good.find("<Signature")) +
                    "</DelegatedToken>"),
       kNow, "more than one signature"},
      {"another algorithm", Replaced(good, "Ed25519", "HS256"), kNow, "not an Ed25519"},
  };
  for (const Case& c : cases) {
    std::string reason = Refusal(c.xml, c.now);
    EXPECT_NE(reason.find(c.reasonPart), std::string::npos) << c.name << ": " << reason;
  }
}

TEST(TokenTest, LifetimesBeyondTheServicesBoundAreRefused) {
  const IssuerPrivateKey& demo = ZelSample::DemoIssuerPrivateKey();
  auto refusal = [&](const DelegatedToken& token, int64_t maxLifetime) {
    DelegatedToken read;
    std::string reason;
    bool ok = ZelSample::VerifyDelegatedToken(ZelSample::SignDelegatedToken(token, demo),
                                              *ZelSample::DemoTrustedIssuers(), kNow, read, reason,
                                              maxLifetime);
    return ok ? std::string() : reason;
  };
  const int64_t day = ZelSample::kDefaultMaxTokenLifetimeSeconds;
  EXPECT_EQ(refusal(TokenFor("alice", kNow - 60, day), day), "");
  std::string tooLong = refusal(TokenFor("alice", kNow - 60, day + 1), day);
  EXPECT_NE(tooLong.find("longer than the 86400 seconds"), std::string::npos) << tooLong;
  // Issued at the epoch, expiring in the year 9999: signed, but refused.
  DelegatedToken forever = TokenFor("alice", 0);
  ASSERT_TRUE(ZelSample::ParseTokenTime("9999-12-31T23:59:59Z", forever.expires));
  EXPECT_NE(refusal(forever, day).find("valid from 1970-01-01T00:00:00Z to 9999-12-31"),
            std::string::npos);
  // A service may accept less, or more.
  EXPECT_NE(refusal(TokenFor("alice", kNow - 60, 3600), 600), "");
  EXPECT_EQ(refusal(TokenFor("alice", kNow - 60, 7 * day), 7 * day), "");
  // The default bound applies without one given; the token read carries its
  // signature, which tells it from an otherwise equal token signed later.
  EXPECT_NE(Refusal(ZelSample::SignDelegatedToken(TokenFor("alice", kNow, day + 1), demo), kNow),
            "");
  DelegatedToken first, second;
  ASSERT_EQ(Refusal(ZelSample::SignDelegatedToken(TokenFor("alice", kNow), demo), kNow, &first),
            "");
  ASSERT_EQ(
      Refusal(ZelSample::SignDelegatedToken(TokenFor("alice", kNow - 1), demo), kNow, &second), "");
  EXPECT_EQ(first.signature.size(), 64u);
  EXPECT_NE(first.signature, second.signature);
}

TEST(TokenTest, MalformedTokensAreRefusedWithAReasonBeforeAnySignatureCheck) {
  const std::string ns = " xmlns=\"urn:zel-sample:token\" version=\"2\"";
  const std::string issuer = "<Issuer>i</Issuer>";
  const std::string times =
      "<IssuedAt>2025-06-15T15:00:00Z</IssuedAt>"
      "<Expires>2025-06-15T16:00:00Z</Expires>";
  auto wrap = [&](const std::string& inner, const std::string& attributes) {
    return "<DelegatedToken" + attributes + ">" + inner + "</DelegatedToken>";
  };
  struct Case {
    std::string xml;
    const char* reasonPart;
  } cases[] = {
      {"", "not well-formed"},
      {"let me in", "not well-formed"},
      {"<Token" + ns + "/>", "root element"},
      {wrap(issuer + "<Subject>a</Subject>" + times, " version=\"2\""), "namespace"},
      {wrap(issuer + "<Subject>a</Subject>" + times,
            " xmlns=\"urn:zel-sample:token\" version=\"1\""),
       "version"},
      {wrap("<Subject>a</Subject>" + times, ns), "issuer"},
      {wrap(issuer + times, ns), "subject"},
      {wrap(issuer + "<Subject> </Subject>" + times, ns), "subject"},
      {wrap(issuer + "<Subject>" + std::string(300, 'x') + "</Subject>" + times, ns), "longer"},
      {wrap(issuer + "<Subject>a</Subject><Privilege>Root.All</Privilege>" + times, ns),
       "unknown privilege"},
      {wrap(issuer + "<Subject>a</Subject><Extra/>" + times, ns), "unknown element"},
      {wrap(issuer + "<Subject><b>a</b></Subject>" + times, ns), "holds elements"},
      {wrap(issuer + "text<Subject>a</Subject>" + times, ns), "text outside"},
      {wrap(issuer + "<Subject>a</Subject>", ns), "IssuedAt"},
      {wrap(issuer + "<Subject>a</Subject><IssuedAt>yesterday</IssuedAt>", ns), "UTC time"},
      {"<!DOCTYPE DelegatedToken [<!ENTITY x \"y\">]>" + wrap(issuer, ns), "document type"},
      {wrap(issuer + "<!--" + std::string(ZelSample::kMaxTokenBytes, '-') + "-->", ns),
       "larger than"},
  };
  for (const Case& c : cases) {
    std::string reason = Refusal(c.xml, kNow);
    EXPECT_NE(reason.find(c.reasonPart), std::string::npos)
        << c.xml.substr(0, 200) << ": " << reason;
  }
}

TEST(TokenTest, KeysAreEd25519OnlyAndNamedByTheirFingerprint) {
  const std::string& fingerprint = ZelSample::DemoIssuerPublicKey().GetFingerprint();
  EXPECT_EQ(fingerprint.rfind("SHA256:", 0), 0u);
  EXPECT_EQ(fingerprint.size(), 7u + 64u);
  // The demo key's fingerprint is compiled in: it is the digest of the key.
  EXPECT_EQ(ZelSample::DemoIssuerPrivateKey().GetPublicKey().GetFingerprint(), fingerprint);
  EXPECT_THROW(IssuerPrivateKey::FromPem(NewKeyPem("EC", "P-256")), std::invalid_argument);
  EXPECT_THROW(IssuerPrivateKey::FromPem("-----BEGIN PRIVATE KEY-----\nAAAA\n"),
               std::invalid_argument);
  // A private key is no public key, and the other way round.
  EXPECT_THROW(ZelSample::IssuerPublicKey::FromPem(NewKeyPem("ED25519")), std::invalid_argument);
  EXPECT_THROW(ZelSample::IssuerPublicKey::FromFile("/nonexistent/key.pem"), std::invalid_argument);
  EXPECT_THROW(IssuerPrivateKey::FromPem(std::string(ZelSample::kMaxKeyFileBytes + 1, 'x')),
               std::invalid_argument);
}

TEST(TokenTest, APublicKeyReadsAlikeAloneOrWithTextAroundIt) {
  // Alone, an Ed25519 public key is read from its fixed form; with text
  // around it, by OpenSSL's decoders: the same key either way.
  auto [publicPem, privatePem] = NewPublicKeyPem("ED25519");
  const std::string fingerprint =
      IssuerPrivateKey::FromPem(privatePem).GetPublicKey().GetFingerprint();
  EXPECT_EQ(ZelSample::IssuerPublicKey::FromPem(publicPem).GetFingerprint(), fingerprint);
  EXPECT_EQ(ZelSample::IssuerPublicKey::FromPem("the issuer's key:\n" + publicPem).GetFingerprint(),
            fingerprint);
  EXPECT_EQ(ZelSample::IssuerPublicKey::FromPem(publicPem + "\n\n").GetFingerprint(), fingerprint);
  // A token signed by the private key verifies with the public key read either way.
  IssuerPrivateKey issuer = IssuerPrivateKey::FromPem(privatePem);
  std::string xml = ZelSample::SignDelegatedToken(TokenFor("alice@sample.test", kNow - 60), issuer);
  for (const std::string& pem : {publicPem, "the issuer's key:\n" + publicPem}) {
    ZelSample::TrustedIssuers trusted;
    trusted.Add(ZelSample::IssuerPublicKey::FromPem(pem));
    DelegatedToken token;
    std::string reason;
    EXPECT_TRUE(ZelSample::VerifyDelegatedToken(xml, trusted, kNow, token, reason)) << reason;
  }
  // Of the same length and layout, an X25519 key is no Ed25519 key.
  EXPECT_THROW(ZelSample::IssuerPublicKey::FromPem(NewPublicKeyPem("X25519").first),
               std::invalid_argument);
  // The prefix naming Ed448 (1.3.101.113) instead, before the same 32 bytes:
  // no key of either kind.
  std::string otherCurve = Replaced(publicPem, "MCowBQYDK2VwAyEA", "MCowBQYDK2VxAyEA");
  EXPECT_THROW(ZelSample::IssuerPublicKey::FromPem(otherCurve), std::invalid_argument);
}

// The fingerprint as OpenSSL's EVP digest gives it, from the raw bytes of the
// key the decoders read.
std::string EvpFingerprint(const std::string& publicPem) {
  std::unique_ptr<BIO, decltype(&BIO_free)> bio(
      BIO_new_mem_buf(publicPem.data(), static_cast<int>(publicPem.size())), BIO_free);
  std::unique_ptr<EVP_PKEY, decltype(&EVP_PKEY_free)> key(
      PEM_read_bio_PUBKEY(bio.get(), nullptr, nullptr, nullptr), EVP_PKEY_free);
  unsigned char raw[32];
  size_t length = sizeof raw;
  EXPECT_EQ(EVP_PKEY_get_raw_public_key(key.get(), raw, &length), 1);
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int digestLength = 0;
  EXPECT_EQ(EVP_Digest(raw, length, digest, &digestLength, EVP_sha256(), nullptr), 1);
  std::string text = "SHA256:";
  char hex[3];
  for (unsigned int i = 0; i < digestLength; ++i) {
    std::snprintf(hex, sizeof hex, "%02x", digest[i]);
    text += hex;
  }
  return text;
}

TEST(TokenTest, AKeyReadFromItsFixedFormIsNamedAndChecksSignaturesLikeAnyOther) {
  // The fixed form is read without OpenSSL; the fingerprint is SHA-256 all the same.
  auto [publicPem, privatePem] = NewPublicKeyPem("ED25519");
  const std::string fingerprint = ZelSample::IssuerPublicKey::FromPem(publicPem).GetFingerprint();
  EXPECT_EQ(fingerprint, EvpFingerprint(publicPem));
  EXPECT_EQ(IssuerPrivateKey::FromPem(privatePem).GetPublicKey().GetFingerprint(), fingerprint);
  // OpenSSL's form of the key is made by the first signature check: threads
  // checking at once through copies of one key all get their answer.
  IssuerPrivateKey issuer = IssuerPrivateKey::FromPem(privatePem);
  const std::string message = "a message";
  const std::string signature = issuer.Sign(message);
  for (int round = 0; round < 20; ++round) {
    const ZelSample::IssuerPublicKey key = ZelSample::IssuerPublicKey::FromPem(publicPem);
    std::atomic<int> verified{0}, refused{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
      threads.emplace_back([&, copy = key] {
        if (copy.Verify(message, signature)) ++verified;
        if (!copy.Verify(message + ".", signature)) ++refused;
      });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_EQ(verified, 4);
    EXPECT_EQ(refused, 4);
  }
}

TEST(TokenTest, TimesAndBase64AreReadStrictly) {
  int64_t seconds = 0;
  ASSERT_TRUE(ZelSample::ParseTokenTime("2024-02-29T23:59:59Z", seconds));
  EXPECT_EQ(ZelSample::FormatTokenTime(seconds), "2024-02-29T23:59:59Z");
  EXPECT_EQ(ZelSample::FormatTokenTime(0), "1970-01-01T00:00:00Z");
  for (const char* bad :
       {"2023-02-29T00:00:00Z", "2024-13-01T00:00:00Z", "2024-01-01T24:00:00Z",
        "2024-01-01T00:00:00+01:00", "2024-01-01 00:00:00Z", "2024-1-01T00:00:00Z"}) {
    EXPECT_FALSE(ZelSample::ParseTokenTime(bad, seconds)) << bad;
  }
  std::string bytes;
  ASSERT_TRUE(ZelSample::DecodeBase64(ZelSample::EncodeBase64("plain"), bytes));
  EXPECT_EQ(bytes, "plain");
  std::string binary("a\0\xff", 3);
  ASSERT_TRUE(ZelSample::DecodeBase64(ZelSample::EncodeBase64(binary), bytes));
  EXPECT_EQ(bytes, binary);
  for (const char* bad : {"abc", "ab=c", "a===", "ab c", "ab\n=="}) {
    EXPECT_FALSE(ZelSample::DecodeBase64(bad, bytes)) << bad;
  }
}

}  // namespace
