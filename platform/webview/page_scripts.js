// Scripts the host adds to every page, after the bridge object is set.
