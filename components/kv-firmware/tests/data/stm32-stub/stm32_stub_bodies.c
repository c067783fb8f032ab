/* Empty bodies for every HAL call stm32_stub.h declares, so that a generated
 * project links against the stand-in STM32Cube tree. */
#include "stm32_stub.h"

void __disable_irq(void) {}
void HAL_GPIO_Init(GPIO_TypeDef *port, GPIO_InitTypeDef *init) { (void)port; (void)init; }
void HAL_GPIO_WritePin(GPIO_TypeDef *port, uint16_t pin, GPIO_PinState state) {
    (void)port; (void)pin; (void)state;
}
GPIO_PinState HAL_GPIO_ReadPin(GPIO_TypeDef *port, uint16_t pin) { (void)port; (void)pin; return GPIO_PIN_RESET; }
HAL_StatusTypeDef HAL_RCC_OscConfig(RCC_OscInitTypeDef *init) { (void)init; return HAL_OK; }
HAL_StatusTypeDef HAL_RCC_ClockConfig(RCC_ClkInitTypeDef *init, uint32_t latency) {
    (void)init; (void)latency; return HAL_OK;
}
HAL_StatusTypeDef HAL_RCCEx_PeriphCLKConfig(RCC_PeriphCLKInitTypeDef *init) { (void)init; return HAL_OK; }
uint32_t HAL_GetTick(void) { return 0; }
HAL_StatusTypeDef HAL_Init(void) { return HAL_OK; }
void HAL_IncTick(void) {}
void HAL_Delay(uint32_t ms) { (void)ms; }
#if !defined(STUB_F1)
void HAL_PWREx_ControlVoltageScaling(uint32_t scale) { (void)scale; }
void HAL_RCCEx_CRSConfig(RCC_CRSInitTypeDef *init) { (void)init; }
HAL_StatusTypeDef HAL_I2CEx_ConfigAnalogFilter(I2C_HandleTypeDef *h, uint32_t filter) {
    (void)h; (void)filter; return HAL_OK;
}
#endif
#if defined(STUB_G4)
void HAL_PWREx_DisableUCPDDeadBattery(void) {}
#endif
#if defined(STUB_G0)
void HAL_SYSCFG_StrobeDBattpinsConfig(uint32_t pins) { (void)pins; }
void HAL_PWREx_EnableVddUSB(void) {}
#endif
HAL_StatusTypeDef HAL_UART_Init(UART_HandleTypeDef *h) { (void)h; return HAL_OK; }
HAL_StatusTypeDef HAL_UART_Transmit(UART_HandleTypeDef *h, const uint8_t *data, uint16_t size,
                                    uint32_t timeout) {
    (void)h; (void)data; (void)size; (void)timeout; return HAL_OK;
}
HAL_StatusTypeDef HAL_SPI_Init(SPI_HandleTypeDef *h) { (void)h; return HAL_OK; }
HAL_StatusTypeDef HAL_SPI_Transmit(SPI_HandleTypeDef *h, const uint8_t *data, uint16_t size,
                                   uint32_t timeout) {
    (void)h; (void)data; (void)size; (void)timeout; return HAL_OK;
}
HAL_StatusTypeDef HAL_SPI_TransmitReceive(SPI_HandleTypeDef *h, const uint8_t *tx, uint8_t *rx,
                                          uint16_t size, uint32_t timeout) {
    (void)h; (void)tx; (void)rx; (void)size; (void)timeout; return HAL_OK;
}
HAL_StatusTypeDef HAL_I2C_Init(I2C_HandleTypeDef *h) { (void)h; return HAL_OK; }
HAL_StatusTypeDef HAL_I2C_Mem_Read(I2C_HandleTypeDef *h, uint16_t device, uint16_t memory,
                                   uint16_t size, uint8_t *data, uint16_t length, uint32_t timeout) {
    (void)h; (void)device; (void)memory; (void)size; (void)data; (void)length; (void)timeout;
    return HAL_OK;
}
HAL_StatusTypeDef HAL_I2C_Mem_Write(I2C_HandleTypeDef *h, uint16_t device, uint16_t memory,
                                    uint16_t size, uint8_t *data, uint16_t length, uint32_t timeout) {
    (void)h; (void)device; (void)memory; (void)size; (void)data; (void)length; (void)timeout;
    return HAL_OK;
}
HAL_StatusTypeDef HAL_I2C_Master_Transmit(I2C_HandleTypeDef *h, uint16_t device, uint8_t *data,
                                          uint16_t length, uint32_t timeout) {
    (void)h; (void)device; (void)data; (void)length; (void)timeout; return HAL_OK;
}
HAL_StatusTypeDef HAL_I2C_Master_Receive(I2C_HandleTypeDef *h, uint16_t device, uint8_t *data,
                                         uint16_t length, uint32_t timeout) {
    (void)h; (void)device; (void)data; (void)length; (void)timeout; return HAL_OK;
}
#if defined(STUB_F1)
HAL_StatusTypeDef HAL_CAN_Init(CAN_HandleTypeDef *h) { (void)h; return HAL_OK; }
HAL_StatusTypeDef HAL_CAN_ConfigFilter(CAN_HandleTypeDef *h, const CAN_FilterTypeDef *filter) {
    (void)h; (void)filter; return HAL_OK;
}
HAL_StatusTypeDef HAL_CAN_Start(CAN_HandleTypeDef *h) { (void)h; return HAL_OK; }
uint32_t HAL_CAN_GetRxFifoFillLevel(const CAN_HandleTypeDef *h, uint32_t fifo) { (void)h; (void)fifo; return 0; }
HAL_StatusTypeDef HAL_CAN_GetRxMessage(CAN_HandleTypeDef *h, uint32_t fifo,
                                       CAN_RxHeaderTypeDef *header, uint8_t data[]) {
    (void)h; (void)fifo; (void)header; (void)data; return HAL_ERROR;
}
uint32_t HAL_CAN_GetTxMailboxesFreeLevel(const CAN_HandleTypeDef *h) { (void)h; return 3; }
HAL_StatusTypeDef HAL_CAN_AddTxMessage(CAN_HandleTypeDef *h, const CAN_TxHeaderTypeDef *header,
                                       const uint8_t data[], uint32_t *mailbox) {
    (void)h; (void)header; (void)data; (void)mailbox; return HAL_OK;
}
#else
HAL_StatusTypeDef HAL_FDCAN_Init(FDCAN_HandleTypeDef *h) { (void)h; return HAL_OK; }
HAL_StatusTypeDef HAL_FDCAN_ConfigFilter(FDCAN_HandleTypeDef *h, const FDCAN_FilterTypeDef *filter) {
    (void)h; (void)filter; return HAL_OK;
}
HAL_StatusTypeDef HAL_FDCAN_ConfigGlobalFilter(FDCAN_HandleTypeDef *h, uint32_t non_std,
                                               uint32_t non_ext, uint32_t reject_std_remote,
                                               uint32_t reject_ext_remote) {
    (void)h; (void)non_std; (void)non_ext; (void)reject_std_remote; (void)reject_ext_remote;
    return HAL_OK;
}
HAL_StatusTypeDef HAL_FDCAN_Start(FDCAN_HandleTypeDef *h) { (void)h; return HAL_OK; }
HAL_StatusTypeDef HAL_FDCAN_Stop(FDCAN_HandleTypeDef *h) { (void)h; return HAL_OK; }
uint32_t HAL_FDCAN_GetRxFifoFillLevel(const FDCAN_HandleTypeDef *h, uint32_t fifo) { (void)h; (void)fifo; return 0; }
HAL_StatusTypeDef HAL_FDCAN_GetRxMessage(FDCAN_HandleTypeDef *h, uint32_t fifo,
                                         FDCAN_RxHeaderTypeDef *header, uint8_t *data) {
    (void)h; (void)fifo; (void)header; (void)data; return HAL_ERROR;
}
uint32_t HAL_FDCAN_GetTxFifoFreeLevel(const FDCAN_HandleTypeDef *h) { (void)h; return 3; }
HAL_StatusTypeDef HAL_FDCAN_AddMessageToTxFifoQ(FDCAN_HandleTypeDef *h,
                                                const FDCAN_TxHeaderTypeDef *header,
                                                const uint8_t *data) {
    (void)h; (void)header; (void)data; return HAL_OK;
}
HAL_StatusTypeDef HAL_FDCAN_GetProtocolStatus(const FDCAN_HandleTypeDef *h,
                                              FDCAN_ProtocolStatusTypeDef *status) {
    (void)h; (void)status; return HAL_ERROR;
}
HAL_StatusTypeDef HAL_FDCAN_GetErrorCounters(const FDCAN_HandleTypeDef *h,
                                             FDCAN_ErrorCountersTypeDef *counters) {
    (void)h; (void)counters; return HAL_ERROR;
}
#endif
