// The program's records as JSON, for the headless host's `state` command, which ends the
// text with its line end.
//
// Every object carries the fields of its record under their own names, in the record's
// order. Floats go out as the double of the same value; the JSON library writes doubles
// in their shortest round-trip form, so each number reads back to the same float.
#include <nlohmann/json.hpp>

#include "control/program.hpp"

namespace pendulum::control {

namespace {

using Json = nlohmann::ordered_json;

double number(float value) {
    return static_cast<double>(value);
}

Json toJson(const core::PendulumParameters& p) {
    return {{"length1", number(p.length1)},
            {"length2", number(p.length2)},
            {"mass1", number(p.mass1)},
            {"mass2", number(p.mass2)},
            {"initialVelocity", number(p.initialVelocity)},
            {"otherInitialVelocity", number(p.otherInitialVelocity)},
            {"stepSize", number(p.stepSize)}};
}

Json toJson(const core::PendulumState& s) {
    return {{"theta1", number(s.theta1)},
            {"omega1", number(s.omega1)},
            {"theta2", number(s.theta2)},
            {"omega2", number(s.omega2)}};
}

Json toJson(const core::MotionCoefficients& c) {
    return {{"lowerOnUpperGravity", number(c.lowerOnUpperGravity)},
            {"lowerGravity", number(c.lowerGravity)},
            {"upperGravity", number(c.upperGravity)},
            {"lowerOnUpperInertia", number(c.lowerOnUpperInertia)},
            {"couplingInertia", number(c.couplingInertia)},
            {"lowerInertia", number(c.lowerInertia)},
            {"upperInertia", number(c.upperInertia)},
            {"reducedLowerInertia", number(c.reducedLowerInertia)},
            {"startKineticEnergy1", number(c.startKineticEnergy1)},
            {"startKineticEnergy2", number(c.startKineticEnergy2)},
            {"startPotentialEnergy", number(c.startPotentialEnergy)}};
}

Json toJson(const core::RunControls& r) {
    return {{"stepCount", r.stepCount},
            {"delay", number(r.delay)},
            {"halfStep", number(r.halfStep)},
            {"sixthStep", number(r.sixthStep)},
            {"windowHalfHeight", number(r.windowHalfHeight)},
            {"bobRadius", number(r.bobRadius)},
            {"idleCount", r.idleCount}};
}

Json toJson(const tools::VideoSettings& v) {
    return {{"adapter", number(v.adapter)}, {"xScale", number(v.xScale)}};
}

Json toJson(const tools::ScreenGeometry& g) {
    return {{"pixelHeight", number(g.pixelHeight)},
            {"verticalScale", number(g.verticalScale)},
            {"rowScale", number(g.rowScale)}};
}

} // namespace

std::string stateJson(const Program& program) {
    Json state;
    state["PendulumParameters"] = toJson(program.parameters);
    state["trajectory1"] = toJson(program.trajectory1);
    state["trajectory2"] = toJson(program.trajectory2);
    state["MotionCoefficients"] = toJson(program.coefficients);
    state["RunControls"] = toJson(program.controls);
    state["traceCounter"] = program.animation.traceCounter;
    state["VideoSettings"] = toJson(program.video);
    state["ScreenGeometry"] = toJson(program.geometry);
    state["screenMode"] = program.console.screenMode();
    return state.dump(2);
}

} // namespace pendulum::control
