/* Empty bodies for the HAL calls selftest_hal_extra.h declares, so that a generated self-test
 * links against the stand-in STM32Cube tree. */
HAL_StatusTypeDef HAL_I2C_IsDeviceReady(I2C_HandleTypeDef *h, uint16_t device, uint32_t trials,
                                        uint32_t timeout) {
    (void)h; (void)device; (void)trials; (void)timeout; return HAL_OK;
}
uint32_t HAL_I2C_GetError(const I2C_HandleTypeDef *h) { (void)h; return 0u; }
HAL_StatusTypeDef HAL_UART_Receive(UART_HandleTypeDef *h, uint8_t *data, uint16_t size,
                                   uint32_t timeout) {
    (void)h; (void)data; (void)size; (void)timeout; return HAL_OK;
}
#if defined(SELFTEST_STUB_G4)
HAL_StatusTypeDef HAL_ADCEx_Calibration_Start(void *h, uint32_t single_diff) {
    (void)h; (void)single_diff; return HAL_OK;
}
#else
HAL_StatusTypeDef HAL_ADCEx_Calibration_Start(void *h) { (void)h; return HAL_OK; }
#endif
#if defined(SELFTEST_STUB_F1)
HAL_StatusTypeDef HAL_CAN_Stop(CAN_HandleTypeDef *h) { (void)h; return HAL_OK; }
#endif
HAL_StatusTypeDef HAL_ADC_Init(ADC_HandleTypeDef *h) { (void)h; return HAL_OK; }
HAL_StatusTypeDef HAL_ADC_DeInit(ADC_HandleTypeDef *h) { (void)h; return HAL_OK; }
HAL_StatusTypeDef HAL_ADC_ConfigChannel(ADC_HandleTypeDef *h, ADC_ChannelConfTypeDef *c) {
    (void)h; (void)c; return HAL_OK;
}
HAL_StatusTypeDef HAL_ADC_Start(ADC_HandleTypeDef *h) { (void)h; return HAL_OK; }
HAL_StatusTypeDef HAL_ADC_Stop(ADC_HandleTypeDef *h) { (void)h; return HAL_OK; }
HAL_StatusTypeDef HAL_ADC_PollForConversion(ADC_HandleTypeDef *h, uint32_t timeout) {
    (void)h; (void)timeout; return HAL_OK;
}
uint32_t HAL_ADC_GetValue(const ADC_HandleTypeDef *h) { (void)h; return 0u; }
