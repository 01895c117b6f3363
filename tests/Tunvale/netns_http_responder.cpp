// A web server for the tunnel's namespace tests: answers every request on the given port with
// "204 No Content" (with --peer: "200 OK" and the peer's address as the body, so a test sees which
// way a request came) and closes. It prints "listening" once the port accepts connections.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv) {
    // True only when exactly two arguments were given and the second is --peer. The check below
    // therefore lets through a port alone or a port with --peer, and ends everything else with
    // status 2.
    const bool tellPeer = argc == 3 && std::strcmp(argv[2], "--peer") == 0;
    if (argc != 2 && !tellPeer) {
        std::fprintf(stderr, "usage: netns_http_responder <port> [--peer]\n");
        return 2;
    }
    // Both families where IPv6 is on: a request over IPv6 shows which way it came too.
    const uint16_t port = htons(static_cast<uint16_t>(std::atoi(argv[1])));
    const int yes = 1;
    const int no = 0;
    // With IPV6_V6ONLY switched off, this one socket takes IPv4 connections too and shows their
    // peers as IPv4-mapped IPv6 addresses.
    int listener = ::socket(AF_INET6, SOCK_STREAM, 0);
    sockaddr_in6 address6{};
    address6.sin6_family = AF_INET6;
    address6.sin6_port = port;
    address6.sin6_addr = in6addr_any;
    if (listener >= 0) {
        ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        ::setsockopt(listener, IPPROTO_IPV6, IPV6_V6ONLY, &no, sizeof no);
        if (::bind(listener, reinterpret_cast<sockaddr *>(&address6), sizeof address6) != 0) {
            ::close(listener);
            listener = -1;
        }
    }
    // Reached with -1 both when no IPv6 socket could be made and when its bind failed, so a system
    // without IPv6 is still served over IPv4.
    if (listener < 0) {
        listener = ::socket(AF_INET, SOCK_STREAM, 0);
        ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = port;
        address.sin_addr.s_addr = htonl(INADDR_ANY);
        if (::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0) {
            std::perror("netns_http_responder");
            return 1;
        }
    }
    if (::listen(listener, 16) != 0) {
        std::perror("netns_http_responder");
        return 1;
    }
    std::printf("listening\n");
    // stdout is fully buffered when it is a pipe and the loop below never ends, so without the
    // flush a waiting test would not see the line.
    std::fflush(stdout);
    for (;;) {
        sockaddr_storage peer{};
        // accept overwrites the length with the size it filled in, so it is set anew for each
        // connection.
        socklen_t peerLength = sizeof peer;
        const int client = ::accept(listener, reinterpret_cast<sockaddr *>(&peer), &peerLength);
        if (client < 0)
            continue;
        char request[4096];
        size_t received = 0;
        // A request may arrive in pieces. Reading goes on until the blank line that ends the
        // headers, the end of input, an error or 4095 bytes; the last byte is kept for the
        // terminator strstr needs.
        while (received < sizeof request - 1) {
            const ssize_t n = ::read(client, request + received, sizeof request - 1 - received);
            if (n <= 0)
                break;
            received += size_t(n);
            request[received] = '\0';
            if (std::strstr(request, "\r\n\r\n"))
                break;
        }
        char answer[256];
        if (tellPeer) {
            char address[INET6_ADDRSTRLEN] = "";
            if (peer.ss_family == AF_INET) {
                ::inet_ntop(AF_INET, &reinterpret_cast<sockaddr_in *>(&peer)->sin_addr, address, sizeof address);
            } else {
                const in6_addr &from = reinterpret_cast<sockaddr_in6 *>(&peer)->sin6_addr;
                // A mapped address holds the IPv4 one in bytes 12 to 15. Printing just those gives
                // the same dotted text as the IPv4 listener would.
                if (IN6_IS_ADDR_V4MAPPED(&from))
                    ::inet_ntop(AF_INET, &from.s6_addr[12], address, sizeof address);
                else
                    ::inet_ntop(AF_INET6, &from, address, sizeof address);
            }
            // The body is the bare address without a newline, so an address of nine characters
            // gives Content-Length: 9.
            std::snprintf(answer, sizeof answer, "HTTP/1.0 200 OK\r\nContent-Length: %zu\r\nConnection: close\r\n\r\n%s",
                          std::strlen(address), address);
        } else {
            std::snprintf(answer, sizeof answer, "HTTP/1.0 204 No Content\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        }
        (void)!::write(client, answer, std::strlen(answer));
        ::close(client);
    }
}
