// Sending: the real transport against a scripted SMTP server: what is sent in which order, what is never sent (AUTH
// without TLS where TLS is required, an injected RCPT, anything after a refused argument), and the kind of every
// failure.
#include "realMailTransport.h"
#include "scriptedLineServer.h"

#include <QElapsedTimer>
#include <QTest>

using namespace korimo;
using S = korimo::test::ScriptedLineServer;
using K = MailErrorKind;

namespace {

const char* const kEhlo = "<220 fake ESMTP|>EHLO *|{250-fake\r\n250-AUTH PLAIN\r\n250 8BITMIME\r\n";
const char* const kData = "|>DATA|<354 go|^.|";

} // namespace

class TestSend : public QObject {
    Q_OBJECT
private slots:
    // script: after the EHLO exchange; "" for a send that must not connect at all. to: recipients joined by
    // ','. The sender me@example.com is also a POP3 account, so AUTH takes its password; you@example.com is
    // not. kind -1: sent.
    void send_data() {
        QTest::addColumn<QString>("script");
        QTest::addColumn<QString>("server"); // with %1 for the port
        QTest::addColumn<QString>("to");
        QTest::addColumn<QString>("from");
        QTest::addColumn<int>("kind");
        QTest::addColumn<QString>("expected"); // in the error's detail, or lines received joined by '|'
        const QString plain = QStringLiteral("smtp://127.0.0.1:%1");
        const auto row = [&](const char* name, const QString& script, const QString& to, const QString& from, int kind,
                             const QString& expected, const QString& server = {}) {
            QTest::newRow(name) << script << (server.isEmpty() ? plain : server) << to << from << kind << expected;
        };
        const QString me = QStringLiteral("you@example.com"), a = QStringLiteral("a@example.com");
        const QString sent = QString::fromLatin1(kData) + "<250 queued|>QUIT|<221 bye";
        row("envelope, no AUTH without credentials",
            "|>MAIL FROM:<you@example.com>*|<250 ok|>RCPT TO:<a@example.com>|<250 ok|>RCPT TO:<b@example.org>|<250 ok" +
                sent,
            "a@example.com,,b@example.org,", me, -1, "|..|..hidden?|");
        row("AUTH from the server text's user part",
            "|>AUTH PLAIN|<334 |>" + QByteArray("\0taro\0secret", 12).toBase64() +
                "|<235 ok|>MAIL*|<250 ok|>RCPT*|<250 ok" + sent,
            a, me, -1, "", "smtp://taro:secret@127.0.0.1:%1");
        row("AUTH from the sender's mailbox",
            "|>AUTH PLAIN|<334 |>" + QByteArray("\0me@example.com\0pw", 18).toBase64() +
                "|<235 ok|>MAIL*|<250 ok|>RCPT*|<250 ok" + sent,
            a, QStringLiteral("me@example.com"), -1, "");
        row("wrong password", "|>AUTH PLAIN|<334 |>AHRhcm8Ad3Jvbmc=|<535 5.7.8 failed|!", a, me, int(K::LoginRefused),
            "535", "smtp://taro:wrong@127.0.0.1:%1");
        row("recipient refused", "|>MAIL*|<250 ok|>RCPT*|<550 5.1.1 rejected|>QUIT|<221 bye", a, me,
            int(K::ServerRefused), "550");
        row("body refused", "|>MAIL*|<250 ok|>RCPT*|<250 ok" + QString(kData) + "<554 5.7.1 no|>QUIT|<221", a, me,
            int(K::ServerRefused), "554");
        row("hung up after the body", "|>MAIL*|<250 ok|>RCPT*|<250 ok" + QString(kData) + "!", a, me,
            int(K::OutcomeUnknown), "");
        // A bare host requires STARTTLS: a server that does not offer it gets no AUTH and no mail.
        row("STARTTLS required, not offered", "|~1", a, me, int(K::TlsRefused), "", "taro:secret@127.0.0.1:%1");
        // A local part beyond ASCII travels only under SMTPUTF8; without it nothing of the message is sent.
        row("non-ASCII recipient, no SMTPUTF8", "|>NOOP|<250 ok|>QUIT|<221", "用户@example.jp", me,
            int(K::ServerRefused), "SMTPUTF8: 用户@example.jp");
        row("non-ASCII domain only", "|>MAIL*|<250 ok|>RCPT TO:<a@xn--r8jz45g.jp>|<250 ok" + sent, "a@例え.jp", me, -1,
            "");
        row("silent server", "~5000", a, me, int(K::TimedOut), "");
        row("injected RCPT", "", "a@example.com\r\nRCPT TO:<evil@example.com>", me, int(K::Unsendable), "");
        row("only empty recipients", "", ",,", me, int(K::Unsendable), "");
        row("line break in the sender", "", a, "me@example.com\nx", int(K::Unsendable), "");
        row("bad server text", "", a, me, int(K::NotConfigured), "ftp://h", "ftp://h%1");
    }
    void send() {
        QFETCH(QString, script);
        QFETCH(QString, server);
        QFETCH(QString, to);
        QFETCH(QString, from);
        QFETCH(int, kind);
        QFETCH(QString, expected);
        S smtp(script.isEmpty() ? QList<S::Script>{} : QList<S::Script>{S::parse(kEhlo + script)});
        TransportOptions options;
        options.connectTimeoutMs = 2000;
        options.readTimeoutMs = 1500;
        options.accounts = {
            {QStringLiteral("pop.example.com"), QStringLiteral("me@example.com"), QStringLiteral("pw")}};
        RealMailTransport t(options);
        QElapsedTimer timer;
        timer.start();
        const auto r = t.send({server.arg(smtp.port()),
                               to.split(u','),
                               from,
                               QStringLiteral("s"),
                               QStringLiteral("一行目①\r\n.\r\n.hidden?\r\n最後"),
                               {}});
        QVERIFY(timer.elapsed() < 8000);
        QVERIFY(smtp.waitFinished(3000));
        QCOMPARE(smtp.failures().join(u'\n'), QString());
        QVERIFY2(r.ok() == (kind < 0), r.ok() ? "sent" : qPrintable(describe(r.error())));
        QString lines;
        for (const QByteArray& l : smtp.received())
            lines += QString::fromUtf8(l) + u'|';
        QVERIFY2((r.ok() ? lines : r.error().detail).contains(expected), qPrintable(lines));
        if (!r.ok())
            QCOMPARE(int(r.error().kind), kind);
        if (kind == int(K::TlsRefused)) // the script ends after EHLO: whatever came next is recorded
            QVERIFY2(!lines.contains(QStringLiteral("AUTH")) && !lines.contains(QStringLiteral("MAIL")),
                     qPrintable(lines));
    }
};

QTEST_GUILESS_MAIN(TestSend)
#include "tst_send.moc"
