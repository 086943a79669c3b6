/*
 * Checks the texts an OAuth 2.0 sign-in exchanges with mail servers and providers, without any
 * network: inputs go in and exact bytes or parsed values are compared. The SASL tests build the
 * first client message of XOAUTH2 and OAUTHBEARER and read the error challenge a server answers
 * with. The others cover the PKCE verifier and challenge, the account named by an ID token, and
 * the encoding of a form. The tests share no state and can run in any order.
 */
#include "host/signin/Sasl.h"
#include "host/signin/TokenEndpoint.h"

#include <gtest/gtest.h>

using namespace host::signin;
using namespace Qt::StringLiterals;

TEST(Sasl, Xoauth2InitialResponseIsUserAndBearerBetweenControlAs)
{
    // The literal is split before "auth" because a hex escape takes in every hex digit that
    // follows: written in one piece, the "a" would become part of the escape instead of a letter
    // after Control-A.
    EXPECT_EQ(xoauth2InitialResponse(u"ann@example.org"_s, u"ya29.tok"_s),
              QByteArray("user=ann@example.org\x01"
                         "auth=Bearer ya29.tok\x01\x01"));
    // The example of Google's description of the mechanism, base64 as it goes on the wire.
    EXPECT_EQ(xoauth2InitialResponse(u"someuser@example.com"_s, u"ya29.vF9dft4qmTc2Nvb3RlckBhdHRhdmlzdGEuY29tCg"_s)
                  .toBase64(),
              QByteArray("dXNlcj1zb21ldXNlckBleGFtcGxlLmNvbQFhdXRoPUJlYXJlciB5YTI5LnZGOWRmdDRxbVRjMk52YjNSbGNrQmhkSF"
                         "JoZG1semRHRXVZMjl0Q2cBAQ=="));
}

TEST(Sasl, OauthBearerInitialResponseEscapesTheUserAndNamesTheServer)
{
    EXPECT_EQ(oauthBearerInitialResponse(u"user@example.com"_s, u"server.example.com"_s, 587, u"vF9dft4qmT"_s),
              QByteArray("n,a=user@example.com,\x01host=server.example.com\x01port=587\x01"
                         "auth=Bearer vF9dft4qmT\x01\x01"));
    // An empty host and port 0 leave both fields out. A comma ends the name in this header, so it
    // is escaped as =2C and the equals sign as =3D: a,b=c becomes a=2Cb=3Dc.
    EXPECT_EQ(oauthBearerInitialResponse(u"a,b=c"_s, {}, 0, u"t"_s),
              QByteArray("n,a=a=2Cb=3Dc,\x01"
                         "auth=Bearer t\x01\x01"));
    EXPECT_EQ(oauthBearerErrorAcknowledgement(), QByteArray("\x01"));
    EXPECT_TRUE(xoauth2ErrorAcknowledgement().isEmpty());
}

TEST(Sasl, ServerErrorChallengesTellARefusedTokenFromAMissingScope)
{
    struct Case {
        const char *name;
        QByteArray json;   // base64-encoded below; empty: the challenge itself is given
        QByteArray challenge;
        QString status;
        // True for 400, 401 and invalid_token. A missing scope is not a refused token, and neither
        // is an answer without a status or one that cannot be parsed.
        bool tokenRefused;
    };
    const Case cases[] = {
        {"Google's expired token",
         R"({"status":"400","schemes":"Bearer","scope":"https://mail.google.com/"})",
         {},
         u"400"_s,
         true},
        {"Google's 401", R"({"status":"401","schemes":"bearer"})", {}, u"401"_s, true},
        {"RFC 7628 invalid_token",
         R"({"status":"invalid_token","scope":"example_scope"})",
         {},
         u"invalid_token"_s,
         true},
        {"numeric status", R"({"status":401})", {}, u"401"_s, true},
        {"insufficient scope", R"({"status":"insufficient_scope","scope":"smtp"})", {}, u"insufficient_scope"_s, false},
        {"no status", R"({"schemes":"bearer"})", {}, {}, false},
        {"not JSON", "Authentication failed", {}, {}, false},
        {"not base64", {}, "%%%not base64%%%", {}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const SaslOAuthError error = parseSaslOAuthError(c.challenge.isEmpty() ? c.json.toBase64() : c.challenge);
        EXPECT_EQ(error.status, c.status);
        EXPECT_EQ(error.tokenRefused(), c.tokenRefused);
    }
    EXPECT_EQ(
        parseSaslOAuthError(QByteArray(R"({"status":"400","scope":"https://mail.google.com/"})").toBase64()).scope,
        u"https://mail.google.com/"_s);
}

TEST(Pkce, S256ChallengeIsTheExampleOfTheStandard)
{
    EXPECT_EQ(Pkce::s256(u"dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"_s),
              u"E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM"_s);
    const Pkce one = Pkce::generate(), two = Pkce::generate();
    EXPECT_NE(one.verifier, two.verifier);
    EXPECT_GE(one.verifier.size(), 43);   // RFC 7636: 43 to 128 unreserved characters
    EXPECT_TRUE(QRegularExpression(u"^[A-Za-z0-9._~-]+$"_s).match(one.verifier).hasMatch());
    EXPECT_EQ(one.challenge, Pkce::s256(one.verifier));
}

TEST(IdToken, NamesTheAddressOfWhoSignedIn)
{
    // Joins three parts with dots as in a JWT; only the claims in the middle vary, in base64url
    // without padding.
    const auto token = [](const QByteArray &claims) {
        return u"eyJhbGciOiJub25lIn0."_s
            + QString::fromLatin1(claims.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals))
            + u".sig"_s;
    };
    // The email claim wins over preferred_username, which counts only when there is no email.
    EXPECT_EQ(idTokenAccount(token(R"({"email":"ann@example.org","preferred_username":"x"})")), u"ann@example.org"_s);
    EXPECT_EQ(idTokenAccount(token(R"({"preferred_username":"bob@contoso.com"})")), u"bob@contoso.com"_s);
    EXPECT_EQ(idTokenAccount(token(R"({"sub":"123"})")), QString());
    EXPECT_EQ(idTokenAccount(u"not a token"_s), QString());
}

TEST(FormEncode, EncodesPlusAndSpacesSoTheProviderReadsThemBack)
{
    QUrlQuery form;
    // A form decoder reads a bare plus as a space, which would corrupt the token, so + must go out
    // as %2B.
    form.addQueryItem(u"refresh_token"_s, u"0.AR+b/c=="_s);
    form.addQueryItem(u"scope"_s, u"a b"_s);
    EXPECT_EQ(formEncode(form), QByteArray("refresh_token=0.AR%2Bb%2Fc%3D%3D&scope=a%20b"));
}
