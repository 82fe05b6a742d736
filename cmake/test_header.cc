// The translation unit that the test framework's precompiled header is made from.
