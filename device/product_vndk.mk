# The product's lines for a board with BOARD_VNDK_VERSION := current, where make knows every
# vendor module as NAME.vendor; the files still install as /vendor/bin/hlvlog and hlvspi.
PRODUCT_PACKAGES += hlvlog.vendor
PRODUCT_PACKAGES_DEBUG += hlvspi.vendor
