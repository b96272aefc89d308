/* The C baseline of the end-to-end bench: the same full exchange as asyncio_checker.py on one
 * epoll loop with non-blocking sockets, written as plainly as C allows.
 *
 * For each proxy address: connect, then (socks5) greeting, CONNECT by host name and the GET
 * through the tunnel, or (http) the GET in absolute form; the proxy passes when the answer is
 * 2xx and its body holds the verify string. Given PAGE, the body must also equal it, byte for
 * byte (the altered-page comparison). Prints "checked N working W seconds S".
 *
 * usage: epoll_checker socks5|http ADDRESSES PORT HOST:PORT PATH VERIFY WORKERS [PAGE]
 */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

enum stage { CONNECTING, GREETING, TUNNEL, ANSWER };

struct check {
    int fd;
    enum stage stage;
    size_t have;
    char buffer[16384];
};

static int socks5;
static char request[512];
static size_t requestLength;
static char tunnel[300];
static size_t tunnelLength;
static const char* verify;
static const char* page; /* NULL: no comparison */
static int epollFd;
static struct sockaddr_in* proxies;
static size_t proxyCount, nextProxy, done, working;

static double Now(void)
{
    struct timespec now;
    clock_gettime(CLOCK_MONOTONIC, &now);
    return (double)now.tv_sec + (double)now.tv_nsec / 1e9;
}

static int Send(struct check* c, const char* data, size_t length)
{
    /* The requests are small enough for an empty socket buffer to take whole. */
    return send(c->fd, data, length, MSG_NOSIGNAL) == (ssize_t)length;
}

static void Start(struct check* c);

static void Finish(struct check* c, int passed)
{
    close(c->fd);
    ++done;
    working += passed != 0;
    Start(c);
}

static void Start(struct check* c)
{
    c->fd = -1;
    if (nextProxy == proxyCount)
        return;
    const struct sockaddr_in* to = &proxies[nextProxy++];
    c->fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK, 0);
    int one = 1;
    setsockopt(c->fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    c->stage = CONNECTING;
    c->have = 0;
    if (connect(c->fd, (const struct sockaddr*)to, sizeof *to) != 0 && errno != EINPROGRESS) {
        Finish(c, 0);
        return;
    }
    struct epoll_event event = {.events = EPOLLOUT | EPOLLIN, .data.ptr = c};
    epoll_ctl(epollFd, EPOLL_CTL_ADD, c->fd, &event);
}

/* Reads what is there; -1 on error, 0 on end of stream, else 1. */
static int Fill(struct check* c)
{
    for (;;) {
        if (c->have == sizeof c->buffer - 1) {
            /* Keep the tail where a verify string may start. */
            const size_t keep = strlen(verify);
            memmove(c->buffer, c->buffer + c->have - keep, keep);
            c->have = keep;
        }
        const ssize_t got = recv(c->fd, c->buffer + c->have, sizeof c->buffer - 1 - c->have, 0);
        if (got > 0) {
            c->have += (size_t)got;
            continue;
        }
        if (got == 0)
            return 0;
        return errno == EAGAIN ? 1 : -1;
    }
}

static void Step(struct check* c, unsigned events)
{
    if (c->stage == CONNECTING) {
        int error = 0;
        socklen_t size = sizeof error;
        getsockopt(c->fd, SOL_SOCKET, SO_ERROR, &error, &size);
        if (error != 0 || (events & EPOLLOUT) == 0) {
            Finish(c, 0);
            return;
        }
        struct epoll_event event = {.events = EPOLLIN, .data.ptr = c};
        epoll_ctl(epollFd, EPOLL_CTL_MOD, c->fd, &event);
        if (socks5) {
            c->stage = GREETING;
            if (!Send(c, "\x05\x01\x00", 3))
                Finish(c, 0);
        } else {
            c->stage = ANSWER;
            if (!Send(c, request, requestLength))
                Finish(c, 0);
        }
        return;
    }
    const int state = Fill(c);
    if (state < 0) {
        Finish(c, 0);
        return;
    }
    if (c->stage == GREETING) {
        if (c->have < 2) {
            if (state == 0)
                Finish(c, 0);
            return;
        }
        if (c->have != 2 || memcmp(c->buffer, "\x05\x00", 2) != 0 ||
            !Send(c, tunnel, tunnelLength)) {
            Finish(c, 0);
            return;
        }
        c->stage = TUNNEL;
        c->have = 0;
        return;
    }
    if (c->stage == TUNNEL) {
        if (c->have < 10) {
            if (state == 0)
                Finish(c, 0);
            return;
        }
        if (c->buffer[1] != 0 || !Send(c, request, requestLength)) {
            Finish(c, 0);
            return;
        }
        c->stage = ANSWER;
        c->have = 0;
        return;
    }
    if (state != 0)
        return; /* the answer ends when the peer closes (Connection: close) */
    c->buffer[c->have] = '\0';
    const char* status = strchr(c->buffer, ' ');
    const char* body = strstr(c->buffer, "\r\n\r\n");
    const int passed = status && status[1] == '2' && body && strstr(body, verify);
    Finish(c, passed && (!page || strcmp(body + 4, page) == 0));
}

int main(int argc, char** argv)
{
    if (argc != 8 && argc != 9) {
        fprintf(stderr, "usage: epoll_checker socks5|http ADDRESSES PORT HOST:PORT PATH VERIFY "
                        "WORKERS [PAGE]\n");
        return 2;
    }
    page = argc == 9 ? argv[8] : NULL;
    socks5 = strcmp(argv[1], "socks5") == 0;
    const int port = atoi(argv[3]);
    const char* target = argv[4];
    const char* path = argv[5];
    verify = argv[6];
    const size_t workers = (size_t)atol(argv[7]);

    FILE* list = fopen(argv[2], "r");
    if (!list) {
        perror(argv[2]);
        return 2;
    }
    size_t capacity = 1024;
    proxies = malloc(capacity * sizeof *proxies);
    char line[64];
    while (fgets(line, sizeof line, list)) {
        line[strcspn(line, "\r\n")] = '\0';
        if (line[0] == '\0')
            continue;
        if (proxyCount == capacity)
            proxies = realloc(proxies, (capacity *= 2) * sizeof *proxies);
        struct sockaddr_in* to = &proxies[proxyCount++];
        memset(to, 0, sizeof *to);
        to->sin_family = AF_INET;
        to->sin_port = htons((unsigned short)port);
        inet_pton(AF_INET, line, &to->sin_addr);
    }
    fclose(list);

    char host[256];
    snprintf(host, sizeof host, "%s", target);
    char* colon = strrchr(host, ':');
    const int targetPort = colon ? atoi(colon + 1) : 80;
    if (colon)
        *colon = '\0';
    if (socks5) {
        const size_t nameLength = strlen(host);
        memcpy(tunnel, "\x05\x01\x00\x03", 4);
        tunnel[4] = (char)nameLength;
        memcpy(tunnel + 5, host, nameLength);
        tunnel[5 + nameLength] = (char)(targetPort >> 8);
        tunnel[6 + nameLength] = (char)(targetPort & 0xFF);
        tunnelLength = 7 + nameLength;
        requestLength = (size_t)snprintf(request, sizeof request,
                                         "GET %s HTTP/1.1\r\nHost: %s\r\nConnection: close\r\n\r\n",
                                         path, target);
    } else {
        requestLength =
            (size_t)snprintf(request, sizeof request,
                             "GET http://%s%s HTTP/1.1\r\nHost: %s\r\nConnection: close\r\n\r\n",
                             target, path, target);
    }

    epollFd = epoll_create1(0);
    struct check* checks = calloc(workers, sizeof *checks);
    const double start = Now();
    for (size_t i = 0; i < workers; ++i)
        Start(&checks[i]);
    struct epoll_event events[256];
    while (done < proxyCount) {
        const int ready = epoll_wait(epollFd, events, 256, 45000);
        if (ready <= 0)
            break;
        for (int i = 0; i < ready; ++i)
            Step(events[i].data.ptr, events[i].events);
    }
    printf("checked %zu working %zu seconds %.4f\n", proxyCount, working, Now() - start);
    return 0;
}
