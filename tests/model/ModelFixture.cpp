/*
 * Supplies the model tests with a small part and reads the model's report. The JSON text from
 * modelPowerData goes into the device text that a ModelPart registers, and its environment then
 * opens that part by name. reportOf captures what print() writes, and reportField picks one line
 * out of it.
 */
#include "model/ModelFixture.h"

#include <sstream>
#include <stdexcept>

namespace TessarelImpl::test {

std::string modelPowerData(const std::string& scalingFactor) {
    std::string data = R"({"NUM_BRAM_DATA_ROWS": "5", "BRAM_WIDTHS": "0,18,36", "BRAM_DATA": )"
                       R"("RAMB18_WRITE_FIRST,100,200,100,200,110,210:)"
                       R"(RAMB18_READ_FIRST,120,220,120,220,130,230:)"
                       R"(RAMB36,140,240,140,240,150,250:)"
                       R"(RAMB9,100,200,100,200,105,205:)"
                       R"(FIFO36,300,400,300,400,310,410", )"
                       R"("BRAM_ECC": "5,7", "BRAM_ECC_ENC": "11,13")";
    // Without a factor the key is left out altogether, not written as an empty value.
    if (!scalingFactor.empty()) {
        data += R"(, "BRAM_SCALING_FACTOR": ")" + scalingFactor + "\"";
    }
    return data + "}";
}

ModelPart::ModelPart(const std::string& family, const std::string& scalingFactor)
    : device(deviceJson("model-part", family, modelPowerData(scalingFactor),
                        R"({"MIN_VCCINT": "0.9", "MAX_VCCINT": "1.1", "DEFAULT_VCCINT": "1.0"})")) {
    // The device member is declared before the environment, so the part is already registered
    // here. A constructor cannot use ASSERT, hence the exception.
    if (!env.setPartName("model-part")) {
        throw std::runtime_error("test part not opened");
    }
}

std::string reportOf(PowerBram_ModelImp& model) {
    CapturedMessages messages;
    model.print();
    return messages.text();
}

std::string reportField(PowerBram_ModelImp& model, const std::string& label) {
    std::istringstream lines(reportOf(model));
    std::string line;
    while (std::getline(lines, line)) {
        // Matches at the start of the line only; the first such line wins.
        if (line.compare(0, label.size(), label) == 0) {
            return line.substr(label.size());
        }
    }
    return "<missing>";
}

}  // namespace TessarelImpl::test
