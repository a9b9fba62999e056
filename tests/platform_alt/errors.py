"""A second `quenyx.errors`: the error types the kit may raise and catch, each an exception of its own.

Unlike the stand-in's, no type derives from another and none from a common base of the kit: the kit
may rely on a type being an exception built with one message, and on nothing more.
"""

__all__ = [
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


def _error(name, doc):
    return type(name, (Exception,), {"__doc__": doc, "__module__": __name__})


UserError = _error("UserError", "A failure meant for the end user.")
ViewError = _error("ViewError", "A view or its result is not valid.")
SummaryError = _error("SummaryError", "A data view's summary is not valid.")
ModelError = _error("ModelError", "Invalid input to a model builder.")
ParsingError = _error("ParsingError", "An unreadable or incomplete output file.")
KorvathParsingError = _error("KorvathParsingError", "The Korvath result could not be read.")
GEFParsingError = _error("GEFParsingError", "A cone penetration test file could not be parsed.")
GEFClassificationError = _error("GEFClassificationError", "A cone penetration test could not be classified.")
InternalError = _error("InternalError", "An unexpected platform answer.")
ExecutionError = _error("ExecutionError", "A worker or its program failed.")
LicenseError = _error("LicenseError", "The worker's program has no licence available.")
SpreadsheetError = _error("SpreadsheetError", "A spreadsheet job failed.")
WordFileError = _error("WordFileError", "A Word document job failed.")
_OldExcelWorkerError = _error("_OldExcelWorkerError", "The Excel worker is too old for the job format.")
EntityNotFoundError = _error("EntityNotFoundError", "No such entity, or no access to it.")
EntityCreateError = _error("EntityCreateError", "The entity could not be created.")
EntityDeleteError = _error("EntityDeleteError", "The entity could not be deleted.")
EntityReviseError = _error("EntityReviseError", "The entity could not be revised or renamed.")
ResourceNotFoundError = _error("ResourceNotFoundError", "No such resource, or no access to it.")
PermissionDeniedError = _error("PermissionDeniedError", "Not allowed.")
ComputeError = _error("ComputeError", "A computation job was cancelled or failed.")
BadRequestError = _error("BadRequestError", "The platform refused the request.")
PreconditionFailedError = _error("PreconditionFailedError", "A precondition of the request does not hold.")


class _ParamNotFoundError(Exception):
    """A dotted key is missing from a parameter set; the key is `_key`."""

    def __init__(self, key):
        super().__init__(key)
        self._key = key
