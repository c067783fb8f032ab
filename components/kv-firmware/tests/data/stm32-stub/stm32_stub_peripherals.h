/* The HAL's core, UART, SPI, I2C, bxCAN and FDCAN names the generated main.c
 * uses, per family as ST's HAL user manuals declare them; values are
 * stand-ins. Part of stm32_stub.h. */
#pragma once

HAL_StatusTypeDef HAL_Init(void);
void HAL_IncTick(void);
void HAL_Delay(uint32_t ms);
#define __HAL_RCC_PWR_CLK_ENABLE() do { } while (0)
#if defined(STUB_F1)
#define __HAL_RCC_AFIO_CLK_ENABLE() do { } while (0)
#else
#define __HAL_RCC_SYSCFG_CLK_ENABLE() do { } while (0)
#endif
#if defined(STUB_G4)
void HAL_PWREx_DisableUCPDDeadBattery(void);
#endif
#if defined(STUB_G0)
#define SYSCFG_CFGR1_UCPD1_STROBE 0x200u
#define SYSCFG_CFGR1_UCPD2_STROBE 0x400u
void HAL_SYSCFG_StrobeDBattpinsConfig(uint32_t pins);
void HAL_PWREx_EnableVddUSB(void);
#endif
#define __HAL_RCC_USB_CLK_ENABLE() do { } while (0)

/* Instances */
typedef struct { volatile uint32_t CR1; } USART_TypeDef;
typedef struct { volatile uint32_t CR1; } SPI_TypeDef;
typedef struct { volatile uint32_t CR1; } I2C_TypeDef;
#define USART1 ((USART_TypeDef *)0x40013800u)
#define USART2 ((USART_TypeDef *)0x40004400u)
#define USART3 ((USART_TypeDef *)0x40004800u)
#define SPI1 ((SPI_TypeDef *)0x40013000u)
#define SPI2 ((SPI_TypeDef *)0x40003800u)
#define SPI3 ((SPI_TypeDef *)0x40003C00u)
#define I2C1 ((I2C_TypeDef *)0x40005400u)
#define I2C2 ((I2C_TypeDef *)0x40005800u)
#define __HAL_RCC_USART1_CLK_ENABLE() do { } while (0)
#define __HAL_RCC_USART2_CLK_ENABLE() do { } while (0)
#define __HAL_RCC_USART3_CLK_ENABLE() do { } while (0)
#define __HAL_RCC_SPI1_CLK_ENABLE() do { } while (0)
#define __HAL_RCC_SPI2_CLK_ENABLE() do { } while (0)
#define __HAL_RCC_SPI3_CLK_ENABLE() do { } while (0)
#define __HAL_RCC_I2C1_CLK_ENABLE() do { } while (0)
#define __HAL_RCC_I2C2_CLK_ENABLE() do { } while (0)
#if !defined(STUB_F1)
#define I2C3 ((I2C_TypeDef *)0x40007800u)
#define __HAL_RCC_I2C3_CLK_ENABLE() do { } while (0)
#endif

/* UART */
typedef struct {
    uint32_t BaudRate;
    uint32_t WordLength;
    uint32_t StopBits;
    uint32_t Parity;
    uint32_t Mode;
    uint32_t HwFlowCtl;
    uint32_t OverSampling;
#if !defined(STUB_F1)
    uint32_t OneBitSampling;
    uint32_t ClockPrescaler;
#endif
} UART_InitTypeDef;
#if !defined(STUB_F1)
typedef struct { uint32_t AdvFeatureInit; } UART_AdvFeatureInitTypeDef;
#endif
typedef struct {
    USART_TypeDef *Instance;
    UART_InitTypeDef Init;
#if !defined(STUB_F1)
    UART_AdvFeatureInitTypeDef AdvancedInit;
#endif
} UART_HandleTypeDef;
#define UART_WORDLENGTH_8B 0x0u
#define UART_STOPBITS_1 0x0u
#define UART_PARITY_NONE 0x0u
#define UART_MODE_TX_RX 0xCu
#define UART_HWCONTROL_NONE 0x0u
#define UART_OVERSAMPLING_16 0x0u
#if !defined(STUB_F1)
#define UART_ONE_BIT_SAMPLE_DISABLE 0x0u
#define UART_PRESCALER_DIV1 0x0u
#define UART_ADVFEATURE_NO_INIT 0x0u
#endif
HAL_StatusTypeDef HAL_UART_Init(UART_HandleTypeDef *h);
HAL_StatusTypeDef HAL_UART_Transmit(UART_HandleTypeDef *h, const uint8_t *data, uint16_t size,
                                    uint32_t timeout);

/* SPI */
typedef struct {
    uint32_t Mode;
    uint32_t Direction;
    uint32_t DataSize;
    uint32_t CLKPolarity;
    uint32_t CLKPhase;
    uint32_t NSS;
    uint32_t BaudRatePrescaler;
    uint32_t FirstBit;
    uint32_t TIMode;
    uint32_t CRCCalculation;
    uint32_t CRCPolynomial;
#if !defined(STUB_F1)
    uint32_t CRCLength;
    uint32_t NSSPMode;
#endif
} SPI_InitTypeDef;
typedef struct {
    SPI_TypeDef *Instance;
    SPI_InitTypeDef Init;
} SPI_HandleTypeDef;
#define SPI_MODE_MASTER 0x104u
#define SPI_DIRECTION_2LINES 0x0u
#define SPI_DATASIZE_8BIT 0x700u
#define SPI_POLARITY_LOW 0x0u
#define SPI_PHASE_1EDGE 0x0u
#define SPI_NSS_SOFT 0x200u
#define SPI_BAUDRATEPRESCALER_2 0x00u
#define SPI_BAUDRATEPRESCALER_4 0x08u
#define SPI_BAUDRATEPRESCALER_8 0x10u
#define SPI_BAUDRATEPRESCALER_16 0x18u
#define SPI_BAUDRATEPRESCALER_32 0x20u
#define SPI_BAUDRATEPRESCALER_64 0x28u
#define SPI_BAUDRATEPRESCALER_128 0x30u
#define SPI_BAUDRATEPRESCALER_256 0x38u
#define SPI_FIRSTBIT_MSB 0x0u
#define SPI_TIMODE_DISABLE 0x0u
#define SPI_CRCCALCULATION_DISABLE 0x0u
#if !defined(STUB_F1)
#define SPI_CRC_LENGTH_DATASIZE 0x0u
#define SPI_NSS_PULSE_DISABLE 0x0u
#endif
HAL_StatusTypeDef HAL_SPI_Init(SPI_HandleTypeDef *h);
HAL_StatusTypeDef HAL_SPI_Transmit(SPI_HandleTypeDef *h, const uint8_t *data, uint16_t size,
                                   uint32_t timeout);
HAL_StatusTypeDef HAL_SPI_TransmitReceive(SPI_HandleTypeDef *h, const uint8_t *tx, uint8_t *rx,
                                          uint16_t size, uint32_t timeout);

/* I2C */
typedef struct {
#if defined(STUB_F1)
    uint32_t ClockSpeed;
    uint32_t DutyCycle;
#else
    uint32_t Timing;
#endif
    uint32_t OwnAddress1;
    uint32_t AddressingMode;
    uint32_t DualAddressMode;
    uint32_t OwnAddress2;
#if !defined(STUB_F1)
    uint32_t OwnAddress2Masks;
#endif
    uint32_t GeneralCallMode;
    uint32_t NoStretchMode;
} I2C_InitTypeDef;
typedef struct {
    I2C_TypeDef *Instance;
    I2C_InitTypeDef Init;
} I2C_HandleTypeDef;
#define I2C_ADDRESSINGMODE_7BIT 0x1u
#define I2C_DUALADDRESS_DISABLE 0x0u
#define I2C_GENERALCALL_DISABLE 0x0u
#define I2C_NOSTRETCH_DISABLE 0x0u
#define I2C_MEMADD_SIZE_8BIT 0x1u
#define I2C_MEMADD_SIZE_16BIT 0x2u
#if defined(STUB_F1)
#define I2C_DUTYCYCLE_2 0x0u
#else
#define I2C_OA2_NOMASK 0x0u
#define I2C_ANALOGFILTER_ENABLE 0x0u
HAL_StatusTypeDef HAL_I2CEx_ConfigAnalogFilter(I2C_HandleTypeDef *h, uint32_t filter);
#endif
HAL_StatusTypeDef HAL_I2C_Init(I2C_HandleTypeDef *h);
HAL_StatusTypeDef HAL_I2C_Mem_Read(I2C_HandleTypeDef *h, uint16_t device, uint16_t memory,
                                   uint16_t size, uint8_t *data, uint16_t length, uint32_t timeout);
HAL_StatusTypeDef HAL_I2C_Mem_Write(I2C_HandleTypeDef *h, uint16_t device, uint16_t memory,
                                    uint16_t size, uint8_t *data, uint16_t length, uint32_t timeout);
HAL_StatusTypeDef HAL_I2C_Master_Transmit(I2C_HandleTypeDef *h, uint16_t device, uint8_t *data,
                                          uint16_t length, uint32_t timeout);
HAL_StatusTypeDef HAL_I2C_Master_Receive(I2C_HandleTypeDef *h, uint16_t device, uint8_t *data,
                                         uint16_t length, uint32_t timeout);

#if defined(STUB_F1)
/* bxCAN */
typedef struct { volatile uint32_t MCR, MSR, TSR, RF0R, RF1R, IER, ESR, BTR; } CAN_TypeDef;
#define CAN1 ((CAN_TypeDef *)0x40006400u)
#define __HAL_RCC_CAN1_CLK_ENABLE() do { } while (0)
typedef struct {
    uint32_t Prescaler;
    uint32_t Mode;
    uint32_t SyncJumpWidth;
    uint32_t TimeSeg1;
    uint32_t TimeSeg2;
    uint32_t TimeTriggeredMode;
    uint32_t AutoBusOff;
    uint32_t AutoWakeUp;
    uint32_t AutoRetransmission;
    uint32_t ReceiveFifoLocked;
    uint32_t TransmitFifoPriority;
} CAN_InitTypeDef;
typedef struct {
    CAN_TypeDef *Instance;
    CAN_InitTypeDef Init;
} CAN_HandleTypeDef;
typedef struct {
    uint32_t FilterIdHigh;
    uint32_t FilterIdLow;
    uint32_t FilterMaskIdHigh;
    uint32_t FilterMaskIdLow;
    uint32_t FilterFIFOAssignment;
    uint32_t FilterBank;
    uint32_t FilterMode;
    uint32_t FilterScale;
    uint32_t FilterActivation;
    uint32_t SlaveStartFilterBank;
} CAN_FilterTypeDef;
typedef struct {
    uint32_t StdId;
    uint32_t ExtId;
    uint32_t IDE;
    uint32_t RTR;
    uint32_t DLC;
    uint32_t TransmitGlobalTime;
} CAN_TxHeaderTypeDef;
typedef struct {
    uint32_t StdId;
    uint32_t ExtId;
    uint32_t IDE;
    uint32_t RTR;
    uint32_t DLC;
    uint32_t Timestamp;
    uint32_t FilterMatchIndex;
} CAN_RxHeaderTypeDef;
#define CAN_MODE_NORMAL 0x0u
#define CAN_BTR_SJW_Pos 24u
#define CAN_BTR_TS1_Pos 16u
#define CAN_BTR_TS2_Pos 20u
#define CAN_FILTERMODE_IDMASK 0x0u
#define CAN_FILTERSCALE_32BIT 0x1u
#define CAN_RX_FIFO0 0x0u
#define CAN_ID_STD 0x0u
#define CAN_ID_EXT 0x4u
#define CAN_RTR_DATA 0x0u
#define CAN_RTR_REMOTE 0x2u
#define CAN_ESR_EWGF 0x1u
#define CAN_ESR_EPVF 0x2u
#define CAN_ESR_BOFF 0x4u
#define CAN_ESR_LEC_Pos 4u
#define CAN_ESR_LEC (0x7u << CAN_ESR_LEC_Pos)
#define CAN_ESR_TEC_Pos 16u
#define CAN_ESR_TEC (0xFFu << CAN_ESR_TEC_Pos)
#define CAN_ESR_REC_Pos 24u
#define CAN_ESR_REC (0xFFu << CAN_ESR_REC_Pos)
HAL_StatusTypeDef HAL_CAN_Init(CAN_HandleTypeDef *h);
HAL_StatusTypeDef HAL_CAN_ConfigFilter(CAN_HandleTypeDef *h, const CAN_FilterTypeDef *filter);
HAL_StatusTypeDef HAL_CAN_Start(CAN_HandleTypeDef *h);
uint32_t HAL_CAN_GetRxFifoFillLevel(const CAN_HandleTypeDef *h, uint32_t fifo);
HAL_StatusTypeDef HAL_CAN_GetRxMessage(CAN_HandleTypeDef *h, uint32_t fifo,
                                       CAN_RxHeaderTypeDef *header, uint8_t data[]);
uint32_t HAL_CAN_GetTxMailboxesFreeLevel(const CAN_HandleTypeDef *h);
HAL_StatusTypeDef HAL_CAN_AddTxMessage(CAN_HandleTypeDef *h, const CAN_TxHeaderTypeDef *header,
                                       const uint8_t data[], uint32_t *mailbox);
#else
/* FDCAN */
typedef struct { volatile uint32_t CREL, ENDN, DBTP, TEST, RWD, CCCR; } FDCAN_GlobalTypeDef;
#define FDCAN1 ((FDCAN_GlobalTypeDef *)0x40006400u)
#define FDCAN2 ((FDCAN_GlobalTypeDef *)0x40006800u)
#define __HAL_RCC_FDCAN_CLK_ENABLE() do { } while (0)
#define FDCAN_CCCR_INIT 0x1u
typedef struct {
#if defined(STUB_G4)
    uint32_t ClockDivider;
#endif
    uint32_t FrameFormat;
    uint32_t Mode;
    uint32_t AutoRetransmission;
    uint32_t TransmitPause;
    uint32_t ProtocolException;
    uint32_t NominalPrescaler;
    uint32_t NominalSyncJumpWidth;
    uint32_t NominalTimeSeg1;
    uint32_t NominalTimeSeg2;
    uint32_t DataPrescaler;
    uint32_t DataSyncJumpWidth;
    uint32_t DataTimeSeg1;
    uint32_t DataTimeSeg2;
    uint32_t StdFiltersNbr;
    uint32_t ExtFiltersNbr;
    uint32_t TxFifoQueueMode;
} FDCAN_InitTypeDef;
typedef struct {
    FDCAN_GlobalTypeDef *Instance;
    FDCAN_InitTypeDef Init;
} FDCAN_HandleTypeDef;
typedef struct {
    uint32_t IdType;
    uint32_t FilterIndex;
    uint32_t FilterType;
    uint32_t FilterConfig;
    uint32_t FilterID1;
    uint32_t FilterID2;
} FDCAN_FilterTypeDef;
typedef struct {
    uint32_t Identifier;
    uint32_t IdType;
    uint32_t TxFrameType;
    uint32_t DataLength;
    uint32_t ErrorStateIndicator;
    uint32_t BitRateSwitch;
    uint32_t FDFormat;
    uint32_t TxEventFifoControl;
    uint32_t MessageMarker;
} FDCAN_TxHeaderTypeDef;
typedef struct {
    uint32_t Identifier;
    uint32_t IdType;
    uint32_t RxFrameType;
    uint32_t DataLength;
    uint32_t ErrorStateIndicator;
    uint32_t BitRateSwitch;
    uint32_t FDFormat;
    uint32_t RxTimestamp;
    uint32_t FilterIndex;
    uint32_t IsFilterMatchingFrame;
} FDCAN_RxHeaderTypeDef;
typedef struct {
    uint32_t LastErrorCode;
    uint32_t DataLastErrorCode;
    uint32_t Activity;
    uint32_t ErrorPassive;
    uint32_t Warning;
    uint32_t BusOff;
} FDCAN_ProtocolStatusTypeDef;
typedef struct {
    uint32_t TxErrorCnt;
    uint32_t RxErrorCnt;
    uint32_t RxErrorPassive;
    uint32_t ErrorLogging;
} FDCAN_ErrorCountersTypeDef;
#if defined(STUB_G4)
#define FDCAN_CLOCK_DIV1 0x0u
#endif
#define FDCAN_FRAME_CLASSIC 0x0u
#define FDCAN_MODE_NORMAL 0x0u
#define FDCAN_TX_FIFO_OPERATION 0x0u
#define FDCAN_STANDARD_ID 0x0u
#define FDCAN_EXTENDED_ID 0x40000000u
#define FDCAN_FILTER_MASK 0x80000000u
#define FDCAN_FILTER_TO_RXFIFO0 0x08000000u
#define FDCAN_REJECT 0x2u
#define FDCAN_ACCEPT_IN_RX_FIFO0 0x0u
#define FDCAN_REJECT_REMOTE 0x1u
#define FDCAN_RX_FIFO0 0x40u
#define FDCAN_REMOTE_FRAME 0x20000000u
#define FDCAN_DATA_FRAME 0x0u
#define FDCAN_DLC_BYTES_0 0x0u
#define FDCAN_DLC_BYTES_1 0x1u
#define FDCAN_DLC_BYTES_2 0x2u
#define FDCAN_DLC_BYTES_3 0x3u
#define FDCAN_DLC_BYTES_4 0x4u
#define FDCAN_DLC_BYTES_5 0x5u
#define FDCAN_DLC_BYTES_6 0x6u
#define FDCAN_DLC_BYTES_7 0x7u
#define FDCAN_DLC_BYTES_8 0x8u
#define FDCAN_ESI_ACTIVE 0x0u
#define FDCAN_BRS_OFF 0x0u
#define FDCAN_CLASSIC_CAN 0x0u
#define FDCAN_NO_TX_EVENTS 0x0u
#define FDCAN_PROTOCOL_ERROR_ACK 0x3u
HAL_StatusTypeDef HAL_FDCAN_Init(FDCAN_HandleTypeDef *h);
HAL_StatusTypeDef HAL_FDCAN_ConfigFilter(FDCAN_HandleTypeDef *h, const FDCAN_FilterTypeDef *filter);
HAL_StatusTypeDef HAL_FDCAN_ConfigGlobalFilter(FDCAN_HandleTypeDef *h, uint32_t non_std,
                                               uint32_t non_ext, uint32_t reject_std_remote,
                                               uint32_t reject_ext_remote);
HAL_StatusTypeDef HAL_FDCAN_Start(FDCAN_HandleTypeDef *h);
HAL_StatusTypeDef HAL_FDCAN_Stop(FDCAN_HandleTypeDef *h);
uint32_t HAL_FDCAN_GetRxFifoFillLevel(const FDCAN_HandleTypeDef *h, uint32_t fifo);
HAL_StatusTypeDef HAL_FDCAN_GetRxMessage(FDCAN_HandleTypeDef *h, uint32_t fifo,
                                         FDCAN_RxHeaderTypeDef *header, uint8_t *data);
uint32_t HAL_FDCAN_GetTxFifoFreeLevel(const FDCAN_HandleTypeDef *h);
HAL_StatusTypeDef HAL_FDCAN_AddMessageToTxFifoQ(FDCAN_HandleTypeDef *h,
                                                const FDCAN_TxHeaderTypeDef *header,
                                                const uint8_t *data);
HAL_StatusTypeDef HAL_FDCAN_GetProtocolStatus(const FDCAN_HandleTypeDef *h,
                                              FDCAN_ProtocolStatusTypeDef *status);
HAL_StatusTypeDef HAL_FDCAN_GetErrorCounters(const FDCAN_HandleTypeDef *h,
                                             FDCAN_ErrorCountersTypeDef *counters);
#endif
