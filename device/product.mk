# The product's lines for a board without BOARD_VNDK_VERSION. hlvspi writes raw co-processor
# registers: userdebug and eng builds only.
PRODUCT_PACKAGES += hlvlog
PRODUCT_PACKAGES_DEBUG += hlvspi
