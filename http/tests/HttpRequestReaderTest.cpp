// The request reader: every valid request split at every byte, malformed inputs, limits.
#include "HttpRequestReader.h"

#include <gtest/gtest.h>

namespace vexa {
namespace {

using Result = HttpRequestReader::Result;

// What one run of a reader leaves behind. The request is held by value, so it can still be
// examined after the reader in `readInPieces` is gone.
struct Outcome {
    Result result = Result::NeedMore;
    HttpRequestInfo request;
    int headStops = 0; ///< how often the reader stopped after the headers
};

/// Feeds `bytes` in the given pieces, then tells the reader the client closed when `closeAfter`.
/// With `stopAfterHeaders` the reader stops after the headers of a request with a body and is
/// resumed at once.
Outcome readInPieces(const std::string& bytes, std::size_t split1, std::size_t split2, bool closeAfter,
                     bool stopAfterHeaders = false) {
    // A new reader for each call, so no state passes from one split to the next. The stop has to
    // be asked for before the first byte is fed.
    HttpRequestReader reader;
    if (stopAfterHeaders) {
        reader.stopAfterHeaders();
    }
    Result result = Result::NeedMore;
    int headStops = 0;
    // The four cuts bound three pieces, which needs split1 <= split2 <= bytes.size(); in another
    // order the unsigned subtraction below wraps. For 18 bytes split at 5 and 9 the pieces are
    // 0..5, 5..9 and 9..18. Equal cuts give an empty piece, which is fed like the others.
    const std::size_t cuts[] = {0, split1, split2, bytes.size()};
    // The first result other than NeedMore ends the feeding, so a reader that is done or has
    // refused the request gets no further piece.
    for (int i = 0; i < 3 && result == Result::NeedMore; ++i) {
        result = reader.feed(std::string_view(bytes).substr(cuts[i], cuts[i + 1] - cuts[i]));
        if (result == Result::HeadersDone) {
            ++headStops;
            // The result of resuming replaces HeadersDone. It is Done when the whole body came in
            // the same piece as the end of the headers, and NeedMore when the loop has to feed the
            // rest.
            result = reader.resumeBody();
        }
    }
    // A result already reached is kept: closing matters only to a request that still waits for
    // bytes.
    if (result == Result::NeedMore && closeAfter) {
        result = reader.finishInput();
    }
    return {result, reader.request(), headStops};
}

// Both splits lie at the end, so the first piece is the whole input and the other two are empty.
Outcome readWhole(const std::string& bytes, bool closeAfter = false) {
    return readInPieces(bytes, bytes.size(), bytes.size(), closeAfter);
}

// The bytes of a request and what the reader has to make of them. In `params` the entries of a
// form body come before those of the query, as "form body and query" shows: z=25 from the body,
// then d.
struct ValidRequest {
    const char* name;
    std::string bytes;
    const char* method;
    const char* document;
    ParameterList params;
};

// GoogleTest finds this by argument-dependent lookup and prints the row's name in its messages
// instead of a dump of the object's bytes.
void PrintTo(const ValidRequest& row, std::ostream* out) { *out << row.name; }

// The target is what lies between the first and the last blank of the request line: "GET /a b
// HTTP/1.1" gives "/a b", while "GET /capture" has one blank that is both, which leaves an empty
// document. Chunk sizes are hexadecimal and may be followed by a blank: "A " announces the ten
// bytes of "z=25&t&d=1".
const ValidRequest kValidRequests[] = {
    {"plain", "GET /capture HTTP/1.1\r\nHost: x\r\n\r\n", "GET", "/capture", {}},
    {"query", "GET /capture?z=50&d&t HTTP/1.1\r\n\r\n", "GET", "/capture", {"z=50", "d", "t"}},
    {"bare line feeds", "get /capture?Z=50&D=0 HTTP/1.0\n\n", "GET", "/capture", {"Z=50", "D=0"}},
    {"head", "HEAD /x HTTP/1.1\r\n\r\n", "HEAD", "/x", {}},
    {"form body",
     "POST /capture HTTP/1.1\r\nContent-Type: Application/X-WWW-Form-URLEncoded\r\nContent-Length: "
     "6\r\n\r\nz=25&t",
     "POST",
     "/capture",
     {"z=25", "t"}},
    {"form body and query",
     "POST /capture?d HTTP/1.1\r\ncontent-type: application/x-www-form-urlencoded\r\ncontent-length: "
     "4\r\n\r\nz=25",
     "POST",
     "/capture",
     {"z=25", "d"}},
    {"other body ignored",
     "POST /capture?z=10 HTTP/1.1\r\nContent-Type: text/plain\r\nContent-Length: 4\r\n\r\nz=25",
     "POST",
     "/capture",
     {"z=10"}},
    {"post without length has no body",
     "POST /capture?z=10 HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n\r\n",
     "POST",
     "/capture",
     {"z=10"}},
    {"chunked form",
     "POST /capture HTTP/1.1\r\nTransfer-Encoding: chunked\r\nContent-Type: application/x-www-form-urlencoded"
     "\r\n\r\n4\r\nz=25\r\n2;name=value\r\n&d\r\n0\r\n\r\n",
     "POST",
     "/capture",
     {"z=25", "d"}},
    {"chunked over a length, trailer, bare line feeds",
     "POST /c HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 99\r\n"
     "Transfer-Encoding: Chunked\r\n\r\nA \nz=25&t&d=1\n0\nX-Trailer: 1\r\n\r\n",
     "POST",
     "/c",
     {"z=25", "t", "d=1"}},
    {"chunked other body dropped",
     "POST /c?z=1 HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n00\r\n\r\n",
     "POST",
     "/c",
     {"z=1"}},
    {"expecting continue",
     "POST /c HTTP/1.1\r\nExpect: 100-Continue\r\nContent-Type: application/x-www-form-urlencoded\r\n"
     "Content-Length: 4\r\n\r\nz=25",
     "POST",
     "/c",
     {"z=25"}},
    {"expecting continue, chunked",
     "POST /c HTTP/1.1\r\nExpect: 100-continue\r\nContent-Type: application/x-www-form-urlencoded\r\n"
     "Transfer-Encoding: chunked\r\n\r\n4\r\nz=25\r\n0\r\n\r\n",
     "POST",
     "/c",
     {"z=25"}},
    {"get body by length", "GET /c?a HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc", "GET", "/c", {"a"}},
    {"signed length",
     "POST /c HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: +4\r\n\r\nz=25",
     "POST",
     "/c",
     {"z=25"}},
    {"hexadecimal length",
     "POST /c HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: 0x4\r\n\r\nz=25",
     "POST",
     "/c",
     {"z=25"}},
    {"dollar length",
     "POST /c HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\nContent-Length: $4\r\n\r\nz=25",
     "POST",
     "/c",
     {"z=25"}},
    {"basic authorization",
     "GET /capture HTTP/1.1\r\nAuthorization: basic dXNlcjpwdw==\r\n\r\n",
     "GET",
     "/capture",
     {}},
    {"absolute target",
     "GET http://example.org:8080/capture?z=5 HTTP/1.1\r\n\r\n",
     "GET",
     "/capture",
     {"z=5"}},
    {"asterisk", "GET * HTTP/1.1\r\n\r\n", "GET", "*", {}},
    {"one blank", "GET /capture\r\n\r\n", "GET", "", {}},
    {"blank in target", "GET /a b HTTP/1.1\r\n\r\n", "GET", "/a b", {}},
    {"header without colon", "GET /x HTTP/1.1\r\nnonsense\r\n\r\n", "GET", "/x", {}},
};

// Holds no state; it ties the parameterized test to the table through the instantiation below.
class ValidRequests : public ::testing::TestWithParam<ValidRequest> {};

TEST_P(ValidRequests, GiveTheSameResultSplitAtEveryByte) {
    const ValidRequest& expected = GetParam();
    const std::size_t size = expected.bytes.size();
    // The head ends at the first blank line. The bare form is looked for first and cannot match
    // inside "\r\n\r\n", where a carriage return parts the two line feeds. Each row has one of the
    // two forms; without either, npos + 4 would wrap to a small number.
    const std::size_t headersEnd = expected.bytes.find("\n\n") != std::string::npos
                                       ? expected.bytes.find("\n\n") + 2
                                       : expected.bytes.find("\r\n\r\n") + 4;
    // Bytes after the blank line are always a body in this table, so a new row with stray bytes
    // there would break the count of stops expected below.
    const bool hasBody = headersEnd < size;
    for (const bool stopAfterHeaders : {false, true}) {
        SCOPED_TRACE(stopAfterHeaders ? "stopping after the headers" : "straight through");
        for (std::size_t first = 0; first <= size; ++first) {
            // The second cut starts at the first, which keeps the cuts in order, and moves in
            // steps that give at most seven positions. For 18 bytes the step is 18 / 7 + 1 = 3, so
            // with the first cut at 0 it visits 0, 3, 6 up to 18. The added 1 keeps the step above
            // zero for short input.
            for (std::size_t second = first; second <= size; second += (size / 7) + 1) {
                const Outcome outcome = readInPieces(expected.bytes, first, second, false, stopAfterHeaders);
                // A failed assertion leaves the test at the first bad split, so one fault does not
                // repeat for hundreds of others.
                ASSERT_EQ(outcome.result, Result::Done) << "split at " << first << " and " << second;
                ASSERT_EQ(outcome.request.method, expected.method);
                ASSERT_EQ(outcome.request.document, expected.document);
                ASSERT_EQ(outcome.request.params, expected.params)
                    << "split at " << first << " and " << second;
                const bool waitsForContinue = expected.bytes.find("Expect: 100-") != std::string::npos;
                // The reader stops once at most, even when both reasons apply: the caller asked
                // for it, or the client waits for a go-ahead. A request without a body goes
                // straight to Done although the stop was asked for.
                ASSERT_EQ(outcome.headStops, (stopAfterHeaders || waitsForContinue) && hasBody ? 1 : 0);
                ASSERT_EQ(outcome.request.expectsContinue, waitsForContinue);
            }
        }
    }
}

// GoogleTest takes only letters, digits and underscores in such names, and they must differ. "form
// body and query" becomes form_body_and_query, so two rows that differ only in punctuation would
// collide.
INSTANTIATE_TEST_SUITE_P(Requests, ValidRequests, ::testing::ValuesIn(kValidRequests), [](const auto& row) {
    std::string name = row.param.name;
    for (char& c : name) {
        // The cast matters because `isalnum` is undefined for a negative char.
        if (!std::isalnum(static_cast<unsigned char>(c))) {
            c = '_';
        }
    }
    return name;
});

TEST(HttpRequestReader, ClosesWithoutAnswerOnMalformedRequests) {
    // The chunked form announces 100001 in hexadecimal, 1048577 bytes, one over the cap. It ends
    // in Close here, whereas the same size in a Content-Length gives TooLarge. The last row's size
    // line is two bytes over the line limit, because "1;" comes before the filling.
    const std::pair<const char*, std::string> rows[] = {
        {"no blank", "GET\r\n\r\n"},
        {"PUT", "PUT /capture HTTP/1.1\r\n\r\n"},
        {"OPTIONS asterisk", "OPTIONS * HTTP/1.1\r\n\r\n"},
        {"DELETE", "DELETE /capture HTTP/1.1\r\n\r\n"},
        {"empty method", " /capture HTTP/1.1\r\n\r\n"},
        {"digest authorization", "GET /capture HTTP/1.1\r\nAuthorization: Digest x=1\r\n\r\n"},
        {"bearer authorization", "GET /capture HTTP/1.1\r\nAuthorization: Bearer abc\r\n\r\n"},
        {"other transfer coding", "POST / HTTP/1.1\r\nTransfer-Encoding: gzip, chunked\r\n\r\n"},
        {"two transfer codings",
         "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\nTransfer-Encoding: chunked\r\n\r\n"},
        {"chunk size not hexadecimal", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\n"},
        {"chunk size missing", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n;a\r\n"},
        {"chunk size overflowing",
         "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1000000000000000\r\n"},
        {"chunk longer than its size", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n"},
        {"chunked form over the cap", "POST / HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                                      "Transfer-Encoding: chunked\r\n\r\n100001\r\n"},
        {"chunk size line over the limit", "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n1;" +
                                               std::string(kMaxLineBytes, 'x') + "\r\n"},
    };
    for (const auto& [name, bytes] : rows) {
        // The client is not reported as closed, so Close can come only from the bytes themselves.
        EXPECT_EQ(readWhole(bytes).result, Result::Close) << name;
    }
    // Bodies the client ends before they are whole.
    for (const char* cut : {"POST / HTTP/1.1\r\nContent-Length: 9\r\n\r\nabc",
                            "POST / HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n"}) {
        // The first body has 3 of its 9 bytes; the second has a whole chunk but lacks the final
        // chunk of size 0. Both are merely unfinished until the client closes.
        EXPECT_EQ(readWhole(cut).result, Result::NeedMore) << cut;
        EXPECT_EQ(readWhole(cut, true).result, Result::Close) << cut;
    }
}

TEST(HttpRequestReader, AFormAnnouncedOverTheLimitIsTooLargeUnread) {
    const std::string head = "POST / HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n";
    // 1048576 is the largest form length accepted, so the reader waits for the body. One byte more
    // is refused on the next line from the announcement alone, with only three bytes of body sent.
    EXPECT_EQ(readWhole(head + "Content-Length: 1048576\r\n\r\n").result, Result::NeedMore);
    EXPECT_EQ(readWhole(head + "Content-Length: 1048577\r\n\r\nz=1").result, Result::TooLarge);
    // The size is checked before the stop for the go-ahead: the client is never invited to send a
    // body that would be refused.
    EXPECT_EQ(readWhole(head + "Expect: 100-continue\r\nContent-Length: 1048577\r\n\r\n").result,
              Result::TooLarge);
    // The same size of another type is read and dropped.
    EXPECT_EQ(readWhole("POST / HTTP/1.1\r\nContent-Length: 1048577\r\n\r\n").result, Result::NeedMore);
    // A chunked form exactly at the limit is taken.
    HttpRequestReader chunked;
    // Chunk sizes are hexadecimal, so 100000 stands for 1048576 bytes, exactly the limit.
    EXPECT_EQ(chunked.feed(head + "Transfer-Encoding: chunked\r\n\r\n100000\r\n"), Result::NeedMore);
    EXPECT_EQ(chunked.feed(std::string(1048576, 'a') + "\r\n0\r\n\r\n"), Result::Done);
    // The size lines and line ends around the chunk are not part of the body.
    EXPECT_EQ(chunked.request().body.size(), 1048576u);
}

TEST(HttpRequestReader, AnswersTwoAuthorizationHeadersWithBadRequest) {
    const std::string basic = "Authorization: Basic dXNlcjpwdw==\r\n";
    // The count of headers decides, not what they hold: an empty value counts as one, and names
    // match in any case. A lone Digest header gives Close, but beside a second header the answer
    // is BadRequest.
    const std::pair<const char*, std::string> rows[] = {
        {"the same twice", "GET /capture HTTP/1.1\r\n" + basic + basic + "\r\n"},
        {"an empty one first", "GET /capture HTTP/1.1\r\nAuthorization:\r\n" + basic + "\r\n"},
        {"other case, other scheme", "GET /c HTTP/1.1\r\n" + basic + "authorization: Digest a=b\r\n\r\n"},
        {"before a body", "POST /c HTTP/1.1\r\n" + basic + basic + "Content-Length: 9\r\n\r\n"},
    };
    for (const auto& [name, bytes] : rows) {
        for (const bool stopAfterHeaders : {false, true}) {
            // The cuts at 7 and 30 fall inside the request line and in the first header, and every
            // row is longer than 30 bytes, as `readInPieces` requires.
            EXPECT_EQ(readInPieces(bytes, 7, 30, false, stopAfterHeaders).result, Result::BadRequest) << name;
        }
    }
}

TEST(HttpRequestReader, RefusesTheMethodBeforeReadingHeaders) {
    HttpRequestReader reader;
    // No blank line has been fed, so the request line alone must be enough to refuse.
    EXPECT_EQ(reader.feed("PUT /capture HTTP/1.1\r\n"), Result::Close);
}

TEST(HttpRequestReader, WaitsForIncompleteRequestsAndFailsThemOnClose) {
    // The inputs break off at different stages: after the request line, after a header, inside a
    // body and inside the request line.
    for (const std::string bytes : {"GET /capture HTTP/1.1\r\n", "GET /capture HTTP/1.1\r\nHost: x\r\n",
                                    "POST / HTTP/1.1\r\nContent-Length: 5\r\n\r\nab", "GET /capt"}) {
        HttpRequestReader reader;
        EXPECT_EQ(reader.feed(bytes), Result::NeedMore) << bytes;
        EXPECT_EQ(reader.finishInput(), Result::Close) << bytes;
    }
}

TEST(HttpRequestReader, LineLimitIsExactly16384Bytes) {
    // Fills the target so that the line has exactly `length` bytes without its end. The fixed
    // parts take 5 + 9 bytes, so a line of 16384 holds 16370 letters. A length below 14 would
    // wrap.
    const auto requestLineOf = [](std::size_t length) {
        const std::string prefix = "GET /";
        const std::string suffix = " HTTP/1.1";
        return prefix + std::string(length - prefix.size() - suffix.size(), 'a') + suffix;
    };
    const auto headerOf = [](std::size_t length) { return "X: " + std::string(length - 3, 'b'); };
    // Both line ends have to give the same limit, which shows that neither the carriage return nor
    // the line feed is counted.
    for (const char* lineEnd : {"\r\n", "\n"}) {
        EXPECT_EQ(readWhole(requestLineOf(kMaxLineBytes) + lineEnd + lineEnd).result, Result::Done);
        EXPECT_EQ(readWhole(requestLineOf(kMaxLineBytes + 1) + lineEnd + lineEnd).result, Result::Close);
        const std::string start = std::string("GET / HTTP/1.1") + lineEnd;
        EXPECT_EQ(readWhole(start + headerOf(kMaxLineBytes) + lineEnd + lineEnd).result, Result::Done);
        EXPECT_EQ(readWhole(start + headerOf(kMaxLineBytes + 1) + lineEnd + lineEnd).result, Result::Close);
    }
    // An endless line is refused as soon as it passes the limit, without waiting for its end.
    HttpRequestReader reader;
    // A line at the limit that ends in "\r\n" has 16385 bytes before its line feed, so that many
    // can still become a valid line. The two further letters make 16387 without an end, which no
    // line end can bring back under the limit.
    EXPECT_EQ(reader.feed(std::string(kMaxLineBytes + 1, 'a')), Result::NeedMore);
    EXPECT_EQ(reader.feed("aa"), Result::Close);
}

TEST(HttpRequestReader, KeepsOnlyFormBodiesAndReadsOtherBodiesWithoutKeepingThem) {
    // Three times the form limit, so reaching Done also shows that the limit does not apply to a
    // body of another type.
    const std::string big(3 * 1024 * 1024, 'x');
    HttpRequestReader reader;
    EXPECT_EQ(
        reader.feed("POST /capture HTTP/1.1\r\nContent-Length: " + std::to_string(big.size()) + "\r\n\r\n"),
        Result::NeedMore);
    EXPECT_EQ(reader.feed(big), Result::Done);
    EXPECT_TRUE(reader.request().body.empty());

    // Content-Length that is not a number above 0: no body at all, and what follows is not read.
    for (const char* length : {"ten", "-4", "0", "4x", "2147483648", "0x80000000"}) {
        // A number followed by other characters counts as no number: "4x" is not read as 4.
        // 2147483648 is one more than a signed 32-bit integer holds, and 0x80000000 is the same
        // value in the hexadecimal form that is accepted for small lengths.
        HttpRequestReader odd;
        EXPECT_EQ(odd.feed(std::string("POST /capture?t HTTP/1.1\r\nContent-Type: "
                                       "application/x-www-form-urlencoded\r\nContent-Length: ") +
                           length + "\r\n\r\nz=25"),
                  Result::Done)
            << length;
        // Only the query's entry is there; z=25 after the headers was left unread.
        EXPECT_EQ(odd.request().params, ParameterList{"t"}) << length;
    }
}

TEST(HttpRequestReader, ParameterCountLimitIsExact) {
    // Joins `count` copies with separators. The first copy is put in before the loop, so the count
    // must be at least 1.
    const auto entries = [](std::size_t count, const std::string& entry) {
        std::string text = entry;
        for (std::size_t i = 1; i < count; ++i) {
            text += "&" + entry;
        }
        return text;
    };
    // Content-Length is taken from the body, so a row cannot be refused for a wrong length.
    const auto post = [](const std::string& query, const std::string& body) {
        return "POST /capture" + query + " HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n" +
               "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    };
    // Empty entries count too: n separators make n + 1 entries, hence the limit minus one in the
    // row that passes. Body and query share one limit, so a single "d" in the query leaves room
    // for one entry fewer in the body. The last row is within the size limit and fails on the
    // count alone.
    const struct {
        const char* name;
        std::string request;
        std::size_t params; // 0: refused
    } rows[] = {
        {"query at the limit", "GET /c?" + entries(kMaxParameters, "a") + " HTTP/1.1\r\n\r\n",
         kMaxParameters},
        {"query over it", "GET /c?" + entries(kMaxParameters + 1, "a") + " HTTP/1.1\r\n\r\n", 0},
        {"body at the limit", post("", entries(kMaxParameters, "z=1")), kMaxParameters},
        {"body over it", post("", entries(kMaxParameters + 1, "z=1")), 0},
        {"empty entries at the limit", post("", std::string(kMaxParameters - 1, '&')), kMaxParameters},
        {"body and query at the limit", post("?d", entries(kMaxParameters - 1, "z=1")), kMaxParameters},
        {"body and query over it", post("?d", entries(kMaxParameters, "z=1")), 0},
        {"body of separators", post("?z=10", std::string(kMaxFormBodyBytes, '&')), 0},
    };
    for (const auto& row : rows) {
        const Outcome outcome = readWhole(row.request);
        EXPECT_EQ(outcome.result, row.params ? Result::Done : Result::Close) << row.name;
        // A refused request must also end with no parameters, not with those gathered up to the
        // limit.
        EXPECT_EQ(outcome.request.params.size(), row.params) << row.name;
    }
}

TEST(HttpRequestReader, StopsAfterTheHeadersWithTheHeadKnownAndNoBodyRead) {
    const std::string head = "POST /capture?d HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                             "Authorization: Basic dXNlcjpwdw==\r\nContent-Length: 1048576\r\n\r\n";
    HttpRequestReader reader;
    reader.stopAfterHeaders();
    // The part of the body that came with the headers is kept, not read, until resumed.
    ASSERT_EQ(reader.feed(head + "z=25&"), Result::HeadersDone);
    EXPECT_EQ(reader.request().method, "POST");
    EXPECT_EQ(reader.request().authorization, "Basic dXNlcjpwdw==");
    EXPECT_TRUE(reader.request().body.empty());
    // While the reader is stopped, a client that closes does not turn the request into a failure;
    // the same stop is reported again.
    EXPECT_EQ(reader.finishInput(), Result::HeadersDone);
    // Resuming reads the five bytes held back, "z=25&", and then waits for the other 1048571.
    EXPECT_EQ(reader.resumeBody(), Result::NeedMore);
    EXPECT_EQ(reader.request().body, "z=25&");
    EXPECT_EQ(reader.feed(std::string(1048576 - 5, 't')), Result::Done);
    // The letters that followed the separator form an entry of their own, so the first one is
    // intact although the body came in two parts.
    EXPECT_EQ(reader.request().params.entries().front(), "z=25");

    // Another scheme ends the connection at the headers, before any body is read.
    HttpRequestReader digest;
    digest.stopAfterHeaders();
    // Close comes in place of HeadersDone, so a caller that checks credentials at the stop never
    // sees this request.
    EXPECT_EQ(digest.feed("POST /c HTTP/1.1\r\nAuthorization: Digest a=b\r\nContent-Length: 9\r\n\r\n"),
              Result::Close);
    // A form body over the limit is refused at the headers too.
    HttpRequestReader tooLong;
    tooLong.stopAfterHeaders();
    EXPECT_EQ(tooLong.feed("POST /c HTTP/1.1\r\nContent-Type: application/x-www-form-urlencoded\r\n"
                           "Content-Length: 1048577\r\n\r\n"),
              Result::TooLarge);
}

TEST(HttpRequestReader, IgnoresBytesAfterTheRequest) {
    HttpRequestReader reader;
    // A reader serves one request. The second one in the same piece neither changes the result nor
    // overwrites what was read.
    EXPECT_EQ(reader.feed("GET /a HTTP/1.1\r\n\r\nGET /b HTTP/1.1\r\n\r\n"), Result::Done);
    EXPECT_EQ(reader.request().document, "/a");
}

} // namespace
} // namespace vexa
