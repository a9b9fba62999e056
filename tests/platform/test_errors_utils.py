"""Error types and identifier validation."""

import pytest

from quenyx import errors
from quenyx.utils import _validate_jinja_identifier

ERROR_TYPES = [
    errors.UserError, errors.ViewError, errors.SummaryError, errors.ModelError, errors.ParsingError,
    errors.KorvathParsingError, errors.GEFParsingError, errors.GEFClassificationError, errors.InternalError,
    errors.ExecutionError, errors.LicenseError, errors.SpreadsheetError, errors.WordFileError,
    errors._OldExcelWorkerError, errors.EntityNotFoundError, errors.EntityCreateError, errors.EntityDeleteError,
    errors.EntityReviseError, errors.ResourceNotFoundError, errors.PermissionDeniedError, errors.ComputeError,
    errors.BadRequestError, errors.PreconditionFailedError,
]


@pytest.mark.core_standin
@pytest.mark.parametrize("error_type", ERROR_TYPES, ids=lambda t: t.__name__)
def test_error_types_take_one_message(error_type):
    error = error_type("Something went wrong")
    assert str(error) == "Something went wrong"
    assert error.args == ("Something went wrong",)
    assert isinstance(error, errors.QuenyxError)
    assert str(error_type()) == ""
    with pytest.raises(error_type, match="^Something went wrong$"):
        raise error


@pytest.mark.core_standin
def test_param_not_found_keeps_its_key():
    error = errors._ParamNotFoundError("section.width")
    assert error._key == "section.width"
    assert str(error) == "section.width"
    assert isinstance(error, errors.QuenyxError)


@pytest.mark.core_standin
def test_families_can_be_caught_together():
    assert issubclass(errors.KorvathParsingError, errors.ParsingError)
    assert issubclass(errors.LicenseError, errors.ExecutionError)
    assert issubclass(errors.EntityReviseError, errors.EntityError)
    assert not issubclass(errors.UserError, errors.InternalError)


@pytest.mark.parametrize(
    "name, valid",
    [
        ("tag", True),
        ("_private", True),
        ("Table1", True),
        ("table.rows", True),
        ("a.b_c.d9", True),
        ("", False),
        ("1tag", False),
        ("tag-name", False),
        ("tag name", False),
        ("table.", False),
        (".rows", False),
        ("a..b", False),
        ("a.1b", False),
        ("tag\n", False),
        ("tag ", False),
        ("a.b\n", False),
        ("caf\u00e9", False),
        ("{{ tag }}", False),
        (None, False),
        (12, False),
    ],
)
def test_jinja_identifiers(name, valid):
    assert _validate_jinja_identifier(name) is valid
