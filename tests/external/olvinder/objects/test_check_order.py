"""Factories of the open-model objects given two faults at once: the material reference is made
before the component and stirrup checks, and after the bar-layer checks."""

import pytest

from quenyx.external.olvinder.objects import CrossSectionComponent, ReinforcedCrossSection, _ReferenceElement

NO_ID = object()  # a material without `id`
NO_ID_MESSAGE = "has no attribute 'id'"
ARC_FIRST = [((1.0, 1.0), (0.5, 1.5)), (0.0, 0.0)]


@pytest.mark.parametrize("call, error, message", [
    (lambda: CrossSectionComponent(1, "C").create_component([(0, 0)], NO_ID), AttributeError, NO_ID_MESSAGE),
    (lambda: ReinforcedCrossSection(1, "R", _ReferenceElement(1, "CrossSection")).create_stirrup(
        ARC_FIRST, 0.01, NO_ID, 0.2), AttributeError, NO_ID_MESSAGE),
    (lambda: ReinforcedCrossSection(1, "R", _ReferenceElement(1, "CrossSection")).create_bar_layer(
        origin=(0, 0), diameter=0.01, material=NO_ID, number_of_bars=1), ValueError, "'number_of_bars' should be > 1"),
    (lambda: ReinforcedCrossSection(1, "R", _ReferenceElement(1, "CrossSection")).create_bar_layer(
        origin=(0, 0), diameter=0.01, material=NO_ID, number_of_bars=3), ValueError,
     "Either 'delta_y' or 'delta_z' should be defined"),
])
def test_the_earlier_step_is_reported(call, error, message):
    with pytest.raises(error) as caught:
        call()
    assert message in str(caught.value)
