#pragma once

/// @file
/// Every term of one BRAM power calculation, as PowerBram_ModelImp::
/// explainTotalPower fills them, so that a host can show why a BRAM draws
/// what it draws. The terms come from the calculation itself: the explained
/// total is getTotalPower()'s, bit for bit. A plain record; texts point into
/// the model or its environment's capacitance table and stay valid until the
/// model's next setter call or the environment's next setPartName.

#include <cstdint>

#include "tessarel/Tessarel.h"

namespace Tessarel {

/// The family rule that gave the toggle factor k(t).
enum BRAM_TOGGLE_RULE : int {
    TOGGLE_RULE_NONE = 0,          ///< no family rule: k = 1.0
    TOGGLE_RULE_LOG_CAP_1_00 = 1,  ///< corvane5, corvane6: k = ln(t + 1) * 0.33 + 0.85, at most 1.0
    TOGGLE_RULE_LINEAR = 2,        ///< corvane4: k = (t + 2) / 3
    TOGGLE_RULE_LOG_CAP_0_95 = 3,  ///< pelmora: k = ln(t + 1) * 0.33 + 0.88, below 0.95
};

/// The routing rule of the family and mode.
enum BRAM_ROUTING_RULE : int {
    ROUTING_RULE_BOTH_PORTS = 0,          ///< two-port mode: both ports route
    ROUTING_RULE_PORT_B_ONLY = 1,         ///< single-port mode: port A is not routed
    ROUTING_RULE_BOTH_PORTS_CLOCKED = 2,  ///< pelmora: both ports, plus a term per clocked port
};

/// The terms of one port's current and power.
struct BramPortTerms {
    std::int32_t readWidthBits;          ///< stored
    std::int32_t writeWidthBits;         ///< stored
    std::int32_t snappedReadWidthBits;   ///< the width looked up
    std::int32_t snappedWriteWidthBits;  ///< the width looked up
    /// The device-data row (configuration mode of "BRAM_DATA") that the
    /// capacitances came from; null when the lookup found none.
    const char* capacitanceRow;
    bool readCapFound;            ///< the row has the snapped read width
    bool writeCapFound;           ///< the row has the snapped write width
    std::int32_t readCap;         ///< Cr, device-data units; 0 when not found
    std::int32_t writeCap;        ///< Cw
    std::int32_t eccReadCap;      ///< Er, added to Cr
    std::int32_t eccWriteCap;     ///< Ew, added to Cw
    double scalingFactor;         ///< s
    double toggleRate;            ///< t
    double toggleFactor;          ///< k(t)
    BRAM_TOGGLE_RULE toggleRule;  ///< the family rule that gave k(t)
    double vccintV;               ///< V, the environment's present Vccint
    double enableRate;            ///< e
    double clockMhz;              ///< f
    double writeRate;             ///< w
    /// I = ((1 - w) * ((Cr + Er) * s) + ((Cw + Ew) * s) * w) * V * k * e * f * 1e-6
    double currentMa;
    double powerW;  ///< (I * V) / 1000
    /// False when the port's calculation stopped at an error (invalid mode):
    /// the current is then 0 and the lookups did not run.
    bool calculated;
};

/// The terms of the routing power.
struct BramRoutingTerms {
    BRAM_ROUTING_RULE rule;       ///< the rule of the family and mode
    std::int32_t readWidthABits;  ///< stored, not snapped
    std::int32_t readWidthBBits;  ///< stored, not snapped
    double routedBitsA;           ///< rA + 8, or 0 when port A is not routed
    double routedBitsB;           ///< rB + 8
    double clockAMhz;             ///< fA, MHz
    double clockBMhz;             ///< fB, MHz
    double enableRateA;           ///< eA
    double enableRateB;           ///< eB
    double toggleRate;            ///< t
    double scaleMwPerBitMhz;      ///< 0.00018, or 0.000305 in pelmora
    double clockTermAMw;          ///< pelmora: min(12.5 / (fA + 1), 0.125) when fA > 0, else 0
    double clockTermBMw;          ///< the same for port B
    /// R = ((a * fA) * eA + (b * fB) * eB) * t * scale + clock terms
    double routingMw;
    double vccintV;  ///< V
    double powerW;   ///< (R * V) / 1000
};

/// Every term of one calculation: both ports, the routing and the total.
struct BramPowerTerms {
    /// False when nothing was calculated (no environment, or no table): every
    /// other field is then unset and the total is 0.
    bool calculated;
    const char* bramMode;       ///< the model's mode name ("" when none)
    const char* familyName;     ///< the environment's family
    const char* eccConfigMode;  ///< "" for none
    bool singlePort;            ///< only the busier port counts
    BramPortTerms portA;        ///< port A's terms
    BramPortTerms portB;        ///< port B's terms
    BramRoutingTerms routing;   ///< the routing terms
    /// singlePort: routing + max(port A, port B); else (B + A) + routing
    double totalW;
};

}  // namespace Tessarel
