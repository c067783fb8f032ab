
// The system clock: 48 MHz from the internal 8 MHz HSI through the PLL (8 MHz / 2 x 12), which
// takes 1 flash wait state (RM0008, flash access control); APB1 (PCLK1: USART2 and USART3, SPI2,
// I2C, CAN) runs at half that, 24 MHz, within its 36 MHz, and APB2 (USART1, SPI1) at the full
// speed.
static void SystemClock_Config(void) {
    RCC_OscInitTypeDef osc = {0};
    RCC_ClkInitTypeDef clk = {0};

    osc.OscillatorType = RCC_OSCILLATORTYPE_HSI;
    osc.HSIState = RCC_HSI_ON;
    osc.HSICalibrationValue = RCC_HSICALIBRATION_DEFAULT;
    osc.PLL.PLLState = RCC_PLL_ON;
    osc.PLL.PLLSource = RCC_PLLSOURCE_HSI_DIV2;
    osc.PLL.PLLMUL = RCC_PLL_MUL12;
    if (HAL_RCC_OscConfig(&osc) != HAL_OK) {
        Error_Handler();
    }

    clk.ClockType = RCC_CLOCKTYPE_HCLK | RCC_CLOCKTYPE_SYSCLK | RCC_CLOCKTYPE_PCLK1 | RCC_CLOCKTYPE_PCLK2;
    clk.SYSCLKSource = RCC_SYSCLKSOURCE_PLLCLK;
    clk.AHBCLKDivider = RCC_SYSCLK_DIV1;
    clk.APB1CLKDivider = RCC_HCLK_DIV2;
    clk.APB2CLKDivider = RCC_HCLK_DIV1;
    if (HAL_RCC_ClockConfig(&clk, FLASH_LATENCY_1) != HAL_OK) {
        Error_Handler();
    }
}

// Every GPIO as the pin map has it, and the peripherals' pins in their alternate-function modes:
// outputs push-pull, I2C open-drain, inputs as inputs (RM0008, GPIO configurations for device
// peripherals). PA13 and PA14 stay SWD's (HAL_MspInit() keeps SW-DP when it turns JTAG off).
static void MX_GPIO_Init(void) {
    GPIO_InitTypeDef GPIO_InitStruct = {0};

    __HAL_RCC_GPIOA_CLK_ENABLE();
    __HAL_RCC_GPIOC_CLK_ENABLE();

    // PC13 (pin 2): output, active low.
    HAL_GPIO_WritePin(LED_GPIO_Port, LED_Pin, LED_INACTIVE ? GPIO_PIN_SET : GPIO_PIN_RESET);
    GPIO_InitStruct.Pin = LED_Pin;
    GPIO_InitStruct.Mode = GPIO_MODE_OUTPUT_PP;
    GPIO_InitStruct.Pull = GPIO_NOPULL;
    GPIO_InitStruct.Speed = GPIO_SPEED_FREQ_LOW;
    HAL_GPIO_Init(LED_GPIO_Port, &GPIO_InitStruct);

    // PA2 (pin 12): USART2 TX, output.
    GPIO_InitStruct.Pin = USART2_TX_Pin;
    GPIO_InitStruct.Mode = GPIO_MODE_AF_PP;
    GPIO_InitStruct.Pull = GPIO_NOPULL;
    GPIO_InitStruct.Speed = GPIO_SPEED_FREQ_HIGH;
    HAL_GPIO_Init(USART2_TX_GPIO_Port, &GPIO_InitStruct);

    // PA3 (pin 13): USART2 RX, input.
    GPIO_InitStruct.Pin = USART2_RX_Pin;
    GPIO_InitStruct.Mode = GPIO_MODE_AF_INPUT;
    GPIO_InitStruct.Pull = GPIO_NOPULL;
    HAL_GPIO_Init(USART2_RX_GPIO_Port, &GPIO_InitStruct);

    // PA7 (pin 17): SPI1 MOSI, output.
    // SPI1's MOSI sends the LEDs' data.
    GPIO_InitStruct.Pin = PIXELS_DIN_Pin;
    GPIO_InitStruct.Mode = GPIO_MODE_AF_PP;
    GPIO_InitStruct.Pull = GPIO_NOPULL;
    GPIO_InitStruct.Speed = GPIO_SPEED_FREQ_HIGH;
    HAL_GPIO_Init(PIXELS_DIN_GPIO_Port, &GPIO_InitStruct);
}
