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
    const bool tellPeer = argc == 3 && std::strcmp(argv[2], "--peer") == 0;
    if (argc != 2 && !tellPeer) {
        std::fprintf(stderr, "usage: netns_http_responder <port> [--peer]\n");
        return 2;
    }
    const int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    const int yes = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(std::atoi(argv[1])));
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (::bind(listener, reinterpret_cast<sockaddr *>(&address), sizeof address) != 0 || ::listen(listener, 16) != 0) {
        std::perror("netns_http_responder");
        return 1;
    }
    std::printf("listening\n");
    std::fflush(stdout);
    for (;;) {
        sockaddr_in peer{};
        socklen_t peerLength = sizeof peer;
        const int client = ::accept(listener, reinterpret_cast<sockaddr *>(&peer), &peerLength);
        if (client < 0)
            continue;
        char request[4096];
        size_t received = 0;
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
            char address[INET_ADDRSTRLEN] = "";
            ::inet_ntop(AF_INET, &peer.sin_addr, address, sizeof address);
            std::snprintf(answer, sizeof answer, "HTTP/1.0 200 OK\r\nContent-Length: %zu\r\nConnection: close\r\n\r\n%s",
                          std::strlen(address), address);
        } else {
            std::snprintf(answer, sizeof answer, "HTTP/1.0 204 No Content\r\nContent-Length: 0\r\nConnection: close\r\n\r\n");
        }
        (void)!::write(client, answer, std::strlen(answer));
        ::close(client);
    }
}
