import { createElement, type SVGProps } from "react";

type IconNode = readonly (readonly [tag: string, attrs: Record<string, string | number | undefined>])[];

export interface IconProps extends Omit<SVGProps<SVGSVGElement>, "fill"> {
  size?: number;
  filled?: boolean;
  fill?: string;
  strokeWidth?: number;
}

export type Icon = ((props: IconProps) => React.ReactElement) & { displayName: string };

/** An icon component: outline strokes in the current colour; the filled form where one exists. */
export function makeIcon(name: string, node: IconNode, hasFilled = false): Icon {
  const children = node.map(([tag, attrs], i) => createElement(tag, { ...attrs, key: i }));
  const Component = ({ size = 24, filled, fill, strokeWidth = 1.5, ...rest }: IconProps) => {
    const useFilled = hasFilled && (filled || fill === "currentColor");
    const labelled = rest["aria-label"] !== undefined || rest["aria-labelledby"] !== undefined;
    return createElement(
      "svg",
      {
        xmlns: "http://www.w3.org/2000/svg",
        width: size,
        height: size,
        viewBox: "0 0 24 24",
        fill: useFilled ? "currentColor" : "none",
        stroke: "currentColor",
        strokeWidth,
        strokeLinecap: "round",
        strokeLinejoin: "round",
        "data-icon": name,
        "data-filled": useFilled ? "" : undefined,
        "aria-hidden": labelled ? undefined : true,
        focusable: "false",
        ...rest,
      },
      children,
    );
  };
  Component.displayName = name;
  return Component as Icon;
}
