// The equations of motion and their Jacobian.
//
// With D = theta2 - theta1, s = sin D, c = cos D, S1 = sin theta1, S2 = sin theta2:
//   N1 = (Cc w2^2 s - S1 Gu) + (Lu w1^2 s + S2 Glu) c,   D1 = Iu - Lu c^2,   a1 = N1 / D1
//   N2 = (-Cc w1^2 s - S2 Gl) + (-R w2^2 s + S1 Gl) c,   D2 = Il - R c^2,    a2 = N2 / D2
// (Cc couplingInertia, Gu upperGravity, Lu lowerOnUpperInertia, Glu lowerOnUpperGravity,
// Iu upperInertia, Gl lowerGravity, R reducedLowerInertia, Il lowerInertia), and
// f = (w1, a1, w2, a2). Since ds/dtheta1 = -c, ds/dtheta2 = c, dc/dtheta1 = s and
// dc/dtheta2 = -s, each partial derivative of a quotient is (dN - a dD) / D.
#include "lab/tangent.hpp"

#include <cmath>

#include "core/sine_cosine.hpp"

namespace pendulum::lab {

TangentEquations::TangentEquations(const core::MotionCoefficients& c)
    : lowerOnUpperGravity_(c.lowerOnUpperGravity), lowerGravity_(c.lowerGravity),
      upperGravity_(c.upperGravity), lowerOnUpperInertia_(c.lowerOnUpperInertia),
      couplingInertia_(c.couplingInertia), lowerInertia_(c.lowerInertia),
      upperInertia_(c.upperInertia), reducedLowerInertia_(c.reducedLowerInertia) {}

Vector4 TangentEquations::derivatives(const Vector4& y) const {
    const double omega1 = y[1], omega2 = y[3];
    const core::SineCosine<core::DoublePair> differenceAndFirst =
        core::sineCosine(core::DoublePair{y[2] - y[0], y[0]});
    const double s = differenceAndFirst.sine[0], c = differenceAndFirst.cosine[0];
    const double sin1 = differenceAndFirst.sine[1], sin2 = core::sine(y[2]);
    const double n1 = (couplingInertia_ * omega2 * omega2 * s - sin1 * upperGravity_) +
                      (lowerOnUpperInertia_ * omega1 * omega1 * s + sin2 * lowerOnUpperGravity_) * c;
    const double d1 = upperInertia_ - c * lowerOnUpperInertia_ * c;
    const double n2 = (-couplingInertia_ * omega1 * omega1 * s - sin2 * lowerGravity_) +
                      (-reducedLowerInertia_ * omega2 * omega2 * s + sin1 * lowerGravity_) * c;
    const double d2 = lowerInertia_ - c * reducedLowerInertia_ * c;
    return {omega1, n1 / d1, omega2, n2 / d2};
}

Vector4 TangentEquations::derivativesAndJacobian(const Vector4& y, Matrix4& j) const {
    const double omega1 = y[1], omega2 = y[3];
    // The model's own sine and cosine, two arguments at once; within a unit in the last
    // place of a double.
    const core::SineCosine<core::DoublePair> differenceAndFirst =
        core::sineCosine(core::DoublePair{y[2] - y[0], y[0]});
    const core::SineCosine<double> second = core::sineCosine(y[2]);
    const double s = differenceAndFirst.sine[0], c = differenceAndFirst.cosine[0];
    const double sin1 = differenceAndFirst.sine[1], cos1 = differenceAndFirst.cosine[1];
    const double sin2 = second.sine, cos2 = second.cosine;
    const double w1w1 = omega1 * omega1, w2w2 = omega2 * omega2;

    // Upper rod: N1 = A1 + B1 c with A1 = Cc w2^2 s - S1 Gu, B1 = Lu w1^2 s + S2 Glu.
    const double b1 = lowerOnUpperInertia_ * w1w1 * s + sin2 * lowerOnUpperGravity_;
    const double n1 = (couplingInertia_ * w2w2 * s - sin1 * upperGravity_) + b1 * c;
    const double d1 = upperInertia_ - c * lowerOnUpperInertia_ * c;
    const double a1 = n1 / d1;
    const double dN1dTheta1 = -couplingInertia_ * w2w2 * c - cos1 * upperGravity_ -
                              lowerOnUpperInertia_ * w1w1 * c * c + b1 * s;
    const double dN1dTheta2 = couplingInertia_ * w2w2 * c +
                              (lowerOnUpperInertia_ * w1w1 * c + cos2 * lowerOnUpperGravity_) * c -
                              b1 * s;
    const double dN1dOmega1 = 2 * lowerOnUpperInertia_ * omega1 * s * c;
    const double dN1dOmega2 = 2 * couplingInertia_ * omega2 * s;
    const double dD1dTheta1 = -2 * lowerOnUpperInertia_ * c * s; // dD1/dtheta2 is its negative

    // Lower rod: N2 = A2 + B2 c with A2 = -Cc w1^2 s - S2 Gl, B2 = -R w2^2 s + S1 Gl.
    const double b2 = -reducedLowerInertia_ * w2w2 * s + sin1 * lowerGravity_;
    const double n2 = (-couplingInertia_ * w1w1 * s - sin2 * lowerGravity_) + b2 * c;
    const double d2 = lowerInertia_ - c * reducedLowerInertia_ * c;
    const double a2 = n2 / d2;
    const double dN2dTheta1 = couplingInertia_ * w1w1 * c +
                              (reducedLowerInertia_ * w2w2 * c + cos1 * lowerGravity_) * c + b2 * s;
    const double dN2dTheta2 = -couplingInertia_ * w1w1 * c - cos2 * lowerGravity_ -
                              reducedLowerInertia_ * w2w2 * c * c - b2 * s;
    const double dN2dOmega1 = -2 * couplingInertia_ * omega1 * s;
    const double dN2dOmega2 = -2 * reducedLowerInertia_ * omega2 * s * c;
    const double dD2dTheta1 = -2 * reducedLowerInertia_ * c * s;

    j[0] = {0, 1, 0, 0};
    j[1] = {(dN1dTheta1 - a1 * dD1dTheta1) / d1, dN1dOmega1 / d1,
            (dN1dTheta2 + a1 * dD1dTheta1) / d1, dN1dOmega2 / d1};
    j[2] = {0, 0, 0, 1};
    j[3] = {(dN2dTheta1 - a2 * dD2dTheta1) / d2, dN2dOmega1 / d2,
            (dN2dTheta2 + a2 * dD2dTheta1) / d2, dN2dOmega2 / d2};
    return {omega1, a1, omega2, a2};
}

} // namespace pendulum::lab
