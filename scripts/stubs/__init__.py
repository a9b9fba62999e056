"""The type stubs of the kit, written from the built package (scripts/make_stubs.py runs it).

Every public module of `quenyx` is imported and described as it is at run time: classes with
their bases and metaclass, nested classes and enumerations with their members, methods, class
and static methods, abstract members, properties, module functions, constants, aliases and
`__all__`, with the runtime's documentation texts as docstrings. Parameter lists come from
`inspect.signature`; annotation texts are resolved against the module (a class's bare nested
name becomes `Owner.Name`, quotes are dropped, `= None` defaults make the type optional) and the
names they need are imported. Defaults are written as `...`. What the runtime leaves untyped is
typed from STUB_TYPES and STUB_BASES, unannotated `*args` and `**kwargs` as Any. A class's
public instance attributes are declared with their types: what the constructors made from
declaration rows store (the layer records it when RECORD_STORES is set at import), what a
pure-Python `__init__` stores, and STORED for the hand-written constructors.
"""
