// A web server for the tunnel's namespace tests: answers every request on the given port with
// "204 No Content" and closes. It prints "listening" once the port accepts connections.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char **argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: netns_http_responder <port>\n");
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
        const int client = ::accept(listener, nullptr, nullptr);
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
        static const char answer[] = "HTTP/1.0 204 No Content\r\nContent-Length: 0\r\nConnection: close\r\n\r\n";
        (void)!::write(client, answer, sizeof answer - 1);
        ::close(client);
    }
}
