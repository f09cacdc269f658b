# The product's lines for hlvlog and hlvspi on a device whose board sets
# BOARD_VNDK_VERSION := current, where make knows every vendor module as NAME.vendor (the files
# still install as /vendor/bin/hlvlog and /vendor/bin/hlvspi). Inherited from the product's
# makefile:
#   $(call inherit-product, vendor/halvo/hlvlog/device/product_vndk.mk)
# hlvspi writes raw co-processor registers: userdebug and eng builds only.
PRODUCT_PACKAGES += hlvlog.vendor
PRODUCT_PACKAGES_DEBUG += hlvspi.vendor
