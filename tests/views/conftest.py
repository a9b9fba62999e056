"""The platform's temporary storage on loopback, as the views' uploads use it."""

import pytest


@pytest.fixture
def storage(platform, quenyx_storage):
    return quenyx_storage
