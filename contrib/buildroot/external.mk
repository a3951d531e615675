include $(sort $(wildcard $(BR2_EXTERNAL_ZUNMXML_PATH)/package/*/*.mk))
