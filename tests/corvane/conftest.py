"""Fixtures of the REST client's tests."""

import pytest

from quenyx.corvane import API


@pytest.fixture
def api(platform):
    """The client of the running job."""
    return API()
