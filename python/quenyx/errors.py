"""Exception types of the quenyx kit.

Every type is an ordinary exception built with at most one argument, its
message. All of them derive from :class:`QuenyxError`, so an app can catch
any failure of the kit in one place.
"""

__all__ = [
    "QuenyxError",
    "UserError",
    "ViewError",
    "SummaryError",
    "ModelError",
    "ParsingError",
    "KorvathParsingError",
    "GEFParsingError",
    "GEFClassificationError",
    "InternalError",
    "ExecutionError",
    "LicenseError",
    "SpreadsheetError",
    "WordFileError",
    "EntityError",
    "EntityNotFoundError",
    "EntityCreateError",
    "EntityDeleteError",
    "EntityReviseError",
    "ResourceNotFoundError",
    "PermissionDeniedError",
    "ComputeError",
    "BadRequestError",
    "PreconditionFailedError",
]


class QuenyxError(Exception):
    """Base of every error type of the kit."""


class UserError(QuenyxError):
    """A failure meant for the end user; its message is shown in the app."""


class _ParamNotFoundError(QuenyxError):
    """A dotted key is missing from a parameter set.

    The key is kept in ``_key``.
    """

    def __init__(self, key=None):
        super().__init__(key)
        self._key = key


class ViewError(QuenyxError):
    """A view or its result is not valid."""


class SummaryError(QuenyxError):
    """The summary of a data view is not valid."""


class ModelError(QuenyxError):
    """Invalid input to a model builder."""


class ParsingError(QuenyxError):
    """An output file of an engineering program is unreadable or incomplete."""


class KorvathParsingError(ParsingError):
    """The Korvath output file could not be read."""


class GEFParsingError(ParsingError):
    """A cone penetration test file could not be parsed."""


class GEFClassificationError(QuenyxError):
    """A cone penetration test could not be classified."""


class InternalError(QuenyxError):
    """The platform gave an unexpected answer."""


class ExecutionError(QuenyxError):
    """A worker or the program it runs failed."""


class LicenseError(ExecutionError):
    """The worker's program has no licence available."""


class _OldExcelWorkerError(ExecutionError):
    """The Excel worker is too old for the job format."""


class SpreadsheetError(QuenyxError):
    """A spreadsheet job failed."""


class WordFileError(QuenyxError):
    """A Word document job failed."""


class EntityError(QuenyxError):
    """Base of the errors about platform entities."""


class EntityNotFoundError(EntityError):
    """The entity does not exist or may not be accessed."""


class EntityCreateError(EntityError):
    """The entity could not be created."""


class EntityDeleteError(EntityError):
    """The entity could not be deleted."""


class EntityReviseError(EntityError):
    """The entity could not be revised or renamed."""


class ResourceNotFoundError(QuenyxError):
    """A platform resource does not exist or may not be accessed."""


class PermissionDeniedError(QuenyxError):
    """The token's user may not do this."""


class ComputeError(QuenyxError):
    """A computation job was cancelled or failed."""


class BadRequestError(QuenyxError):
    """The platform refused the request as malformed."""


class PreconditionFailedError(QuenyxError):
    """A precondition of the request does not hold on the platform."""
