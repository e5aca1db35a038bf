"""Choruses in threads: several objects at once give what they give one
after the other; one object used from several threads stays whole."""

import threading
from concurrent.futures import ThreadPoolExecutor

import numpy as np

from reference import signal

import vdchorus

SETTINGS = [dict(rate=0.1 + 2.3 * k, depth=10 + 11 * k, type=1 + k % 2, block_size=17 + 61 * k)
            for k in range(8)]


def render(settings, x):
    chorus = vdchorus.Chorus(48000, **settings)
    pieces = [chorus.process(x[..., i:i + 5000]) for i in range(0, x.shape[-1], 5000)]
    return np.concatenate(pieces, axis=-1)


def test_objects_in_threads_equal_sequential_renders():
    x = signal(60000, 2, seed=7)
    sequential = [render(s, x) for s in SETTINGS]
    with ThreadPoolExecutor(len(SETTINGS)) as pool:
        threaded = list(pool.map(lambda s: render(s, x), SETTINGS))
    for a, b in zip(sequential, threaded):
        assert np.array_equal(a.view(np.uint32), b.view(np.uint32))


def test_one_object_from_several_threads_stays_whole():
    chorus = vdchorus.Chorus(48000, block_size=64)
    x = signal(4096, 2, seed=9)
    errors = []
    start = threading.Barrier(4)

    def process():
        start.wait()
        for _ in range(200):
            y = chorus.process(x)
            if y.shape != x.shape or not np.all(np.isfinite(y)):
                errors.append("bad output")

    def change():
        start.wait()
        for k in range(2000):
            chorus.rate = 0.01 + (k % 100) * 0.2
            chorus.type = 1 + k % 2
            chorus.state = chorus.state
            if k % 500 == 0:
                chorus.reset()

    threads = [threading.Thread(target=process) for _ in range(3)] + [threading.Thread(target=change)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert not errors
    assert chorus.channels in (None, 2)
    assert 0.01 <= chorus.rate <= 20
