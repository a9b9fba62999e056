"""The stepwise polling schedule."""

import itertools
import math

import pytest

from quenyx.core import _get_wait_times_for_stepwise_polling


def test_schedule_grows_stepwise_to_its_cap():
    waits = list(itertools.islice(_get_wait_times_for_stepwise_polling(1.0), 14))
    assert waits == [1, 1, 1, 2, 2, 3, 5, 8, 13, 21, 30, 30, 30, 30]


@pytest.mark.parametrize("minimum", [0, 0.5, 1.0, 2.5, 7, 45])
def test_no_wait_below_the_minimum_and_none_shrinks(minimum):
    waits = list(itertools.islice(_get_wait_times_for_stepwise_polling(minimum_interval=minimum), 500))
    assert len(waits) == 500
    assert min(waits) >= minimum
    assert waits == sorted(waits)
    assert waits[-1] == max(30, minimum)


def test_each_call_starts_a_new_schedule():
    first = _get_wait_times_for_stepwise_polling(1.0)
    list(itertools.islice(first, 20))
    assert next(_get_wait_times_for_stepwise_polling(1.0)) == 1


@pytest.mark.parametrize("minimum, error", [(-1, ValueError), (math.nan, ValueError), (math.inf, ValueError),
                                            ("1", TypeError), (None, TypeError), (True, TypeError)])
def test_invalid_minimum(minimum, error):
    with pytest.raises(error):
        _get_wait_times_for_stepwise_polling(minimum)
