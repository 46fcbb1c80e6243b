/*
 * Wraps a line so that everything it receives and every change of its state reach listeners
 * through this object, while writes end here: follow() relays the line's received, lost, opened
 * and failed signals, and write() counts each refusal and announces it.
 */
#include "link/listenonlytransport.h"

namespace qm560 {

ListenOnlyTransport::ListenOnlyTransport(Transport &line, QObject *parent)
    : Transport(parent), m_line(line)
{
    follow();
}

// m_owned is declared before m_line, so it already holds the transport moved in when m_line is
// bound to it.
ListenOnlyTransport::ListenOnlyTransport(std::unique_ptr<Transport> line, QObject *parent)
    : Transport(parent), m_owned(std::move(line)), m_line(*m_owned)
{
    follow();
}

void ListenOnlyTransport::follow()
{
    connect(&m_line, &Transport::bytesReceived, this, &Transport::bytesReceived);
    connect(&m_line, &Transport::lineLost, this, &Transport::lineLost);
    connect(&m_line, &Transport::opened, this, &Transport::opened);
    connect(&m_line, &Transport::openFailed, this, &Transport::openFailed);
}

bool ListenOnlyTransport::write(const QByteArray &bytes)
{
    ++m_refusedWrites;
    m_refusedBytes += bytes.size();
    emit writeRefused(bytes);
    return false;
}

} // namespace qm560
