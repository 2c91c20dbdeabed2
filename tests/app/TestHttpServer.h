#pragma once

// A small HTTP/1.1 server on 127.0.0.1 for tests of code that fetches over
// HTTP. It runs on a thread of its own, so the test thread may block while a
// client talks to it. Each path answers as its route says; any other path
// gets a 404. Every request is recorded.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QPair>
#include <QString>

#include <memory>

class TestHttpServer
{
public:
    struct Response {
        enum Mode {
            Complete, // status, headers and body, then the server closes
            Stall,    // reads the request and never answers
            Trickle,  // status, headers and the body given, then nothing more,
                      // although the headers announce a far longer body
        };
        int status = 200;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        Mode mode = Complete;
    };

    struct Request {
        QByteArray method;
        QByteArray path;
        QMap<QByteArray, QByteArray> headers; // names in lower case
    };

    TestHttpServer();
    ~TestHttpServer();

    // "http://127.0.0.1:<port>"
    QString baseUrl() const;
    quint16 port() const;

    void route(const QByteArray &path, const Response &response);
    static Response text(const QByteArray &body, int status = 200);
    static Response redirect(const QByteArray &location, int status = 302);

    QList<Request> requests() const;
    // Connections the client closed before the server did.
    int clientClosedEarly() const;

private:
    class Worker;
    std::unique_ptr<Worker> m_worker;
};
