# The product's lines for hlvlog and hlvspi on a device whose board does not set
# BOARD_VNDK_VERSION. Inherited from the product's makefile:
#   $(call inherit-product, vendor/halvo/hlvlog/device/product.mk)
# hlvspi writes raw co-processor registers: userdebug and eng builds only.
PRODUCT_PACKAGES += hlvlog
PRODUCT_PACKAGES_DEBUG += hlvspi
