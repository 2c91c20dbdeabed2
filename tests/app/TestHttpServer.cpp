/*
 * Runs the test server on a worker thread. The constructor starts the thread, moves a context
 * object to it and blocks until listen() has bound a port. Routes, recorded requests and the
 * early-close count are shared with the test thread under one mutex. Each connection is parsed
 * once its header block is complete and is answered according to its route's mode. The destructor
 * deletes the server and its sockets on their own thread before stopping it.
 */
#include "TestHttpServer.h"

#include <QHostAddress>
#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QThread>

namespace {

// Only the phrase depends on this table. A code not listed still goes out with its number and the
// phrase "Status".
QByteArray reasonPhrase(int status)
{
    switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    default: return "Status";
    }
}

}

class TestHttpServer::Worker
{
public:
    Worker()
    {
        // The thread's event loop must be running before the blocking call below, or that call
        // would wait forever.
        m_thread.start();
        m_context = new QObject;
        m_context->moveToThread(&m_thread);
        // The call blocks, so m_port is set before the constructor returns and is never written
        // again. That is why port() reads it without the mutex.
        QMetaObject::invokeMethod(m_context, [this]() { listen(); }, Qt::BlockingQueuedConnection);
    }

    ~Worker()
    {
        // The server and its sockets go on their own thread; the context
        // itself once that thread has ended.
        QMetaObject::invokeMethod(m_context, [this]() {
            // A copy of the list is taken, because deleting children removes them from the live
            // list.
            const QObjectList children = m_context->children();
            qDeleteAll(children);
        },
                                  Qt::BlockingQueuedConnection);
        // Once the thread has ended, the context, now childless, is deleted here.
        m_thread.quit();
        m_thread.wait();
        delete m_context;
    }

    quint16 port() const { return m_port; }

    void route(const QByteArray &path, const Response &response)
    {
        QMutexLocker lock(&m_mutex);
        m_routes[path] = response;
    }

    QList<Request> requests() const
    {
        QMutexLocker lock(&m_mutex);
        return m_requests;
    }

    int clientClosedEarly() const
    {
        QMutexLocker lock(&m_mutex);
        return m_closedEarly;
    }

private:
    // Server thread from here on. Sockets and the server are children of the
    // context object, so deleting it ends them all on this thread.
    void listen()
    {
        auto *server = new QTcpServer(m_context);
        // Port 0 lets the system choose a free port, which is read back on the next line.
        server->listen(QHostAddress::LocalHost, 0);
        m_port = server->serverPort();
        QObject::connect(server, &QTcpServer::newConnection, m_context, [this, server]() {
            // One signal may stand for several connections, so all pending ones are taken. Each is
            // reparented to the context so the destructor's cleanup reaches it.
            while (QTcpSocket *socket = server->nextPendingConnection()) {
                socket->setParent(m_context);
                serve(socket);
            }
        });
    }

    void serve(QTcpSocket *socket)
    {
        // Per-connection state shared by both lambdas below; the shared pointers keep it alive as
        // long as either connection holds it.
        auto buffer = std::make_shared<QByteArray>();
        auto answered = std::make_shared<bool>(false);
        auto serverClosing = std::make_shared<bool>(false);

        QObject::connect(socket, &QTcpSocket::disconnected, m_context,
                         [this, socket, serverClosing]() {
            // Only a Complete answer sets serverClosing before disconnecting. Any other
            // disconnect, including every one after Stall or Trickle, counts as the client closing
            // early.
            if (!*serverClosing) {
                QMutexLocker lock(&m_mutex);
                ++m_closedEarly;
            }
            // The socket is deleted later because this runs inside its own signal.
            socket->deleteLater();
        });

        QObject::connect(socket, &QTcpSocket::readyRead, m_context,
                         [this, socket, buffer, answered, serverClosing]() {
            // Data goes on collecting until the blank line ending the headers. Only the first
            // request on a connection is answered, and later bytes are read and ignored.
            buffer->append(socket->readAll());
            const int end = buffer->indexOf("\r\n\r\n");
            if (*answered || end < 0) return;
            *answered = true;

            Request request;
            // Splitting on '\n' leaves a trailing '\r' that trimmed() removes. Header names are
            // lower-cased, and a repeated name keeps its last value.
            const QList<QByteArray> lines = buffer->left(end).split('\n');
            const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
            request.method = first.value(0);
            request.path = first.value(1);
            for (int i = 1; i < lines.size(); ++i) {
                const int colon = lines.at(i).indexOf(':');
                if (colon < 0) continue;
                request.headers[lines.at(i).left(colon).trimmed().toLower()] =
                    lines.at(i).mid(colon + 1).trimmed();
            }

            Response response;
            {
                QMutexLocker lock(&m_mutex);
                m_requests.append(request);
                // A path with no route gets a plain 404 text response, and the request is recorded
                // either way.
                response = m_routes.value(request.path, text("404 page\n", 404));
            }
            // A stalled request is recorded but gets no reply, and the connection stays open.
            if (response.mode == Response::Stall) return;

            QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' +
                reasonPhrase(response.status) + "\r\n";
            // Trickle announces 100 000 000 bytes but sends only the given body, so the client
            // keeps waiting for the rest.
            const qint64 announced = response.mode == Response::Trickle
                ? 100000000 : response.body.size();
            head += "Content-Length: " + QByteArray::number(announced) + "\r\n";
            head += "Content-Type: text/plain\r\n";
            for (const auto &header : response.headers) {
                head += header.first + ": " + header.second + "\r\n";
            }
            // Only Complete asks the client to close and then closes from the server side itself.
            if (response.mode == Response::Complete) head += "Connection: close\r\n";
            head += "\r\n";
            socket->write(head + response.body);
            if (response.mode == Response::Complete) {
                *serverClosing = true;
                socket->disconnectFromHost();
            }
        });
    }

    QThread m_thread;
    QObject *m_context = nullptr;
    quint16 m_port = 0;
    mutable QMutex m_mutex;
    QMap<QByteArray, Response> m_routes;
    QList<Request> m_requests;
    int m_closedEarly = 0;
};

// The worker is built here, so the port is bound before the constructor returns.
TestHttpServer::TestHttpServer() :
    m_worker(std::make_unique<Worker>())
{
}

// Defined here, where Worker is a complete type, as unique_ptr needs to delete it.
TestHttpServer::~TestHttpServer() = default;

QString TestHttpServer::baseUrl() const
{
    // The address matches the LocalHost interface the server listens on.
    return QStringLiteral("http://127.0.0.1:%1").arg(port());
}

quint16 TestHttpServer::port() const
{
    return m_worker->port();
}

void TestHttpServer::route(const QByteArray &path, const Response &response)
{
    m_worker->route(path, response);
}

TestHttpServer::Response TestHttpServer::text(const QByteArray &body, int status)
{
    Response response;
    response.status = status;
    response.body = body;
    return response;
}

TestHttpServer::Response TestHttpServer::redirect(const QByteArray &location, int status)
{
    Response response;
    response.status = status;
    // A redirect has an empty body, so it goes out with Content-Length 0 and the Location header.
    response.headers.append({ "Location", location });
    return response;
}

QList<TestHttpServer::Request> TestHttpServer::requests() const
{
    return m_worker->requests();
}

int TestHttpServer::clientClosedEarly() const
{
    return m_worker->clientClosedEarly();
}
