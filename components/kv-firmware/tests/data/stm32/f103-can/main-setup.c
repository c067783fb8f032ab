
// The system clock: 72 MHz from the 8 MHz crystal (Y1) through the PLL (8 MHz x 9), which takes 2
// flash wait states (RM0008, flash access control); APB1 (PCLK1: USART2 and USART3, SPI2, I2C, CAN)
// runs at half that, 36 MHz, its most, and APB2 (USART1, SPI1) at the full speed.
static void SystemClock_Config(void) {
    RCC_OscInitTypeDef osc = {0};
    RCC_ClkInitTypeDef clk = {0};

    osc.OscillatorType = RCC_OSCILLATORTYPE_HSE;
    osc.HSEState = RCC_HSE_ON;
    osc.HSEPredivValue = RCC_HSE_PREDIV_DIV1;
    osc.HSIState = RCC_HSI_ON;
    osc.HSICalibrationValue = RCC_HSICALIBRATION_DEFAULT;
    osc.PLL.PLLState = RCC_PLL_ON;
    osc.PLL.PLLSource = RCC_PLLSOURCE_HSE;
    osc.PLL.PLLMUL = RCC_PLL_MUL9;
    if (HAL_RCC_OscConfig(&osc) != HAL_OK) {
        Error_Handler();
    }

    clk.ClockType = RCC_CLOCKTYPE_HCLK | RCC_CLOCKTYPE_SYSCLK | RCC_CLOCKTYPE_PCLK1 | RCC_CLOCKTYPE_PCLK2;
    clk.SYSCLKSource = RCC_SYSCLKSOURCE_PLLCLK;
    clk.AHBCLKDivider = RCC_SYSCLK_DIV1;
    clk.APB1CLKDivider = RCC_HCLK_DIV2;
    clk.APB2CLKDivider = RCC_HCLK_DIV1;
    if (HAL_RCC_ClockConfig(&clk, FLASH_LATENCY_2) != HAL_OK) {
        Error_Handler();
    }
}

// Every GPIO as the pin map has it, and the peripherals' pins in their alternate-function modes:
// outputs push-pull, I2C open-drain, inputs as inputs (RM0008, GPIO configurations for device
// peripherals), after the AFIO remaps that move CAN1 and USART1 to the pins the design uses (RM0008
// section 9.3, DS5319 Table 5). PA13 and PA14 stay SWD's (HAL_MspInit() keeps SW-DP when it turns
// JTAG off), and PD0 and PD1 (OSC_IN and OSC_OUT) the crystal's.
static void MX_GPIO_Init(void) {
    GPIO_InitTypeDef GPIO_InitStruct = {0};

    __HAL_RCC_GPIOA_CLK_ENABLE();
    __HAL_RCC_GPIOB_CLK_ENABLE();
    __HAL_AFIO_REMAP_CAN1_2(); // CAN1 on its remapped pins (AFIO's clock is on from HAL_MspInit())
    __HAL_AFIO_REMAP_USART1_ENABLE(); // USART1 on its remapped pins (AFIO's clock is on from HAL_MspInit())

    // PB3 (pin 39): output, active high.
    HAL_GPIO_WritePin(LED_ACT_GPIO_Port, LED_ACT_Pin, LED_ACT_INACTIVE ? GPIO_PIN_SET : GPIO_PIN_RESET);
    GPIO_InitStruct.Pin = LED_ACT_Pin;
    GPIO_InitStruct.Mode = GPIO_MODE_OUTPUT_PP;
    GPIO_InitStruct.Pull = GPIO_NOPULL;
    GPIO_InitStruct.Speed = GPIO_SPEED_FREQ_LOW;
    HAL_GPIO_Init(LED_ACT_GPIO_Port, &GPIO_InitStruct);

    // PB4 (pin 40): input, active low, pull-up.
    GPIO_InitStruct.Pin = BUTTON_Pin;
    GPIO_InitStruct.Mode = GPIO_MODE_INPUT;
    GPIO_InitStruct.Pull = GPIO_PULLUP;
    HAL_GPIO_Init(BUTTON_GPIO_Port, &GPIO_InitStruct);

    // PA15 (pin 38): output.
    HAL_GPIO_WritePin(RELAY_GPIO_Port, RELAY_Pin, GPIO_PIN_RESET);
    GPIO_InitStruct.Pin = RELAY_Pin;
    GPIO_InitStruct.Mode = GPIO_MODE_OUTPUT_PP;
    GPIO_InitStruct.Pull = GPIO_NOPULL;
    GPIO_InitStruct.Speed = GPIO_SPEED_FREQ_LOW;
    HAL_GPIO_Init(RELAY_GPIO_Port, &GPIO_InitStruct);

    // PB6 (pin 42): USART1 TX (remapped), output.
    GPIO_InitStruct.Pin = USART1_TX_Pin;
    GPIO_InitStruct.Mode = GPIO_MODE_AF_PP;
    GPIO_InitStruct.Pull = GPIO_NOPULL;
    GPIO_InitStruct.Speed = GPIO_SPEED_FREQ_HIGH;
    HAL_GPIO_Init(USART1_TX_GPIO_Port, &GPIO_InitStruct);

    // PB7 (pin 43): USART1 RX (remapped), input, pull-up.
    GPIO_InitStruct.Pin = USART1_RX_Pin;
    GPIO_InitStruct.Mode = GPIO_MODE_AF_INPUT;
    GPIO_InitStruct.Pull = GPIO_PULLUP;
    HAL_GPIO_Init(USART1_RX_GPIO_Port, &GPIO_InitStruct);

    // PB8 (pin 45): CAN1 RX (remap 2), input.
    GPIO_InitStruct.Pin = CAN1_RX_Pin;
    GPIO_InitStruct.Mode = GPIO_MODE_AF_INPUT;
    GPIO_InitStruct.Pull = GPIO_NOPULL;
    HAL_GPIO_Init(CAN1_RX_GPIO_Port, &GPIO_InitStruct);

    // PB9 (pin 46): CAN1 TX (remap 2), output.
    GPIO_InitStruct.Pin = CAN1_TX_Pin;
    GPIO_InitStruct.Mode = GPIO_MODE_AF_PP;
    GPIO_InitStruct.Pull = GPIO_NOPULL;
    GPIO_InitStruct.Speed = GPIO_SPEED_FREQ_HIGH;
    HAL_GPIO_Init(CAN1_TX_GPIO_Port, &GPIO_InitStruct);
}
