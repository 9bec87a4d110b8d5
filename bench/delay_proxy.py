#!/usr/bin/env python3
"""A link with a set delay for the benchmarks: listens on 127.0.0.1 and holds
every chunk of bytes `delay` milliseconds in each direction (so a round trip
costs twice that) before passing it on to the target port, in order.

    python3 bench/delay_proxy.py --target PORT --delay MS [--port P] [--count-file F]

Prints PORT=N once it listens. With --count-file it also counts the round
trips: every time bytes go to the server after the server last spoke (or on a
new connection), one more; the file holds the count since the start, renewed
as it changes."""
import argparse
import asyncio
import os
import socket
import sys


class Turns:
    """Round trips seen over every connection: a request that follows an answer."""

    def __init__(self, path):
        self.path = path
        self.count = 0

    def request(self, state):
        if self.path and not state["asking"]:
            state["asking"] = True
            self.count += 1
            with open(self.path + ".new", "w") as f:
                f.write("%d\n" % self.count)
            os.replace(self.path + ".new", self.path)

    def answer(self, state):
        state["asking"] = False


async def pump(reader, writer, delay, seen=None):
    queue = asyncio.Queue()

    async def later():
        while True:
            due, data = await queue.get()
            wait = due - asyncio.get_running_loop().time()
            if wait > 0:
                await asyncio.sleep(wait)
            if data is None:
                writer.close()
                return
            writer.write(data)
            await writer.drain()

    sender = asyncio.create_task(later())
    try:
        while True:
            data = await reader.read(65536)
            if seen and data:
                seen()
            await queue.put((asyncio.get_running_loop().time() + delay, data or None))
            if not data:
                break
    except ConnectionError:
        await queue.put((0, None))
    try:
        await sender
    except ConnectionError:
        pass


async def main():
    p = argparse.ArgumentParser()
    p.add_argument("--target", type=int, required=True)
    p.add_argument("--delay", type=float, required=True, help="milliseconds each way")
    p.add_argument("--port", type=int, default=0)
    p.add_argument("--count-file", default="")
    a = p.parse_args()
    delay = a.delay / 1000.0
    turns = Turns(a.count_file)

    async def client(r, w):
        w.get_extra_info("socket").setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        tr, tw = await asyncio.open_connection("127.0.0.1", a.target)
        tw.get_extra_info("socket").setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        state = {"asking": False}
        await asyncio.gather(pump(r, tw, delay, lambda: turns.request(state)),
                             pump(tr, w, delay, lambda: turns.answer(state)), return_exceptions=True)

    server = await asyncio.start_server(client, "127.0.0.1", a.port)
    print("PORT=%d" % server.sockets[0].getsockname()[1], flush=True)
    async with server:
        await server.serve_forever()


if __name__ == "__main__":
    try:
        asyncio.run(main())
    except KeyboardInterrupt:
        sys.exit(0)
